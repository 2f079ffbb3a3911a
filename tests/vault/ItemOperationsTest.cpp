/*
 * Tests VaultStore's item and vault operations on a store created for each test. It covers
 * visibility in travel mode, search, matching logins to a page, last-use tracking, deferred saves,
 * history on update, trash and purge, vault changes and the tag list. The fixture builds a second
 * vault, Work, that is not travel-safe, then removes the starter items and saves, so each test
 * starts with no items on disk either. A comparison of the sealed data's iv before and after a
 * call tells whether the call wrote. unlock() opens the file afresh to check what was stored.
 */
#include <gtest/gtest.h>

#include "core/common/FileSystem.h"
#include "tests/vault/VaultTestSupport.h"

using namespace vaulttest;
using std::chrono::seconds;

namespace {

// A vault with a travel-safe Personal vault and a Work vault that is not,
// emptied of the starter items.
struct ItemOperations : StoreFixture {
    // store is the open vault under test; personal and work hold the ids of its two vaults.
    std::unique_ptr<VaultStore> store;
    std::string personal, work;

    void SetUp() override {
        // The first vault of a newly created store is the one named personal here.
        store = create();
        personal = store->payload().vaults[0].id;
        // The last argument, false, marks Work as not travel-safe, which is what travel mode
        // hides.
        Vault workVault = Vault::make("Work", "briefcase", false);
        work = workVault.id;
        store->addVault(workVault);
        // The items are cleared after addVault and then saved, so the file starts without the
        // starter items too.
        store->payload().items.clear();
        store->save();
    }

    Item add(const std::string& vaultId, ItemCategory category, const std::string& title,
             std::vector<std::string> urls = {}, std::vector<std::string> tags = {}) {
        // Times come from the fixture's clock, which tests advance so that stamps can be told
        // apart.
        Item item = Item::make(vaultId, category, title, clock.now());
        item.urls = std::move(urls);
        item.tags = std::move(tags);
        // The copy returned is the item as built before add; tests use it for its id and for
        // comparisons.
        store->add(item);
        return item;
    }
    // The sealed data last written, to tell whether a call saved.
    std::string writtenIv() { return VaultStore::readHeader(url).data.iv; }
    void setTravelMode(bool on) {
        // Travel mode lives in the payload's settings and is saved like any other change.
        store->payload().settings.travelMode = on;
        store->save();
    }
};

}  // namespace

TEST_F(ItemOperations, TravelModeHidesUnsafeVaultsFromListingSearchAndMatchingButNotTrash) {
    add(personal, ItemCategory::login, "Home mail", {"https://mail.example.org"}, {"mail"});
    Item job =
        add(work, ItemCategory::login, "Work mail", {"https://mail.example.org"}, {"job", "mail"});
    Item old = add(work, ItemCategory::secureNote, "Old memo");
    store->trash(old.id);

    EXPECT_EQ(titles(store->activeItems()), (std::vector<std::string>{"Home mail", "Work mail"}));
    // Tags come from the active items of visible vaults, sorted, with the shared "mail" only once.
    EXPECT_EQ(store->allTags(), (std::vector<std::string>{"job", "mail"}));
    setTravelMode(true);
    EXPECT_EQ(titles(store->activeItems()), std::vector<std::string>{"Home mail"});
    EXPECT_EQ(titles(store->search("mail")), std::vector<std::string>{"Home mail"});
    EXPECT_EQ(titles(store->loginsForURL("https://mail.example.org/inbox")),
              std::vector<std::string>{"Home mail"});
    // "job" goes with the hidden Work item; "mail" stays because Home mail carries it too.
    EXPECT_EQ(store->allTags(), std::vector<std::string>{"mail"});
    EXPECT_EQ(titles(store->trashedItems()), std::vector<std::string>{"Old memo"});
    // item(id) finds the Work item even though travel mode hides it from the lists.
    ASSERT_NE(store->item(job.id), nullptr);  // direct lookup ignores visibility
    EXPECT_EQ(store->item(job.id)->title, "Work mail");
    EXPECT_EQ(store->item("no such id"), nullptr);
}

TEST_F(ItemOperations, SearchLooksAtTitleUrlsTagsUserNameAndNotesOnly) {
    Item bank = Item::make(personal, ItemCategory::login, "Bank Of Tests", clock.now());
    bank.urls = {"https://online.BANK.example"};
    bank.tags = {"Finance"};
    // setField adds a field with this label, value and kind. Of the fields, only the username's
    // value is searched.
    bank.setField("username", "alice@example.org", FieldKind::text);
    bank.setField("password", "hunter2secret", FieldKind::concealed);
    bank.notes = "Branch at the station";
    store->add(bank);
    Item card = Item::make(personal, ItemCategory::creditCard, "Card", clock.now());
    card.setField("number", "4111 1111", FieldKind::text);
    store->add(card);

    // Queries are trimmed of spaces and tabs and matched as case-insensitive substrings. A blank
    // query gives every item in stored order; the bank URL is found by ".example" inside
    // "online.BANK.example".
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {"Bank Of Tests", "Card"}},
        {"   \t ", {"Bank Of Tests", "Card"}},
        {"bank of TESTS", {"Bank Of Tests"}},
        {" \tbank.example  ", {"Bank Of Tests"}},
        {"finance", {"Bank Of Tests"}},
        {"ALICE@", {"Bank Of Tests"}},
        {"station", {"Bank Of Tests"}},
        {"hunter2", {}},   // passwords are never searched
        {"4111", {}},      // nor other field values
        {"username", {}},  // nor labels
        {"\nbank", {}},    // line breaks are not trimmed
        {"card", {"Card"}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(titles(store->search(query)), expected) << query;
}

TEST_F(ItemOperations, LoginsForAPageMatchTheSiteAndComeMostRecentlyUsedFirst) {
    Item never = add(personal, ItemCategory::login, "never used", {"example.com"});
    Item older =
        add(personal, ItemCategory::login, "older", {"https://accounts.example.com/login"});
    Item newer = add(personal, ItemCategory::login, "newer",
                     {"https://elsewhere.test", "WWW.EXAMPLE.COM", "https://example.com"});
    // Only login items count, so a server item at the very same host is left out.
    add(personal, ItemCategory::server, "server on the same host", {"https://www.example.com"});
    // An unparsable URL beside a good one does not stop the good one from matching.
    add(personal, ItemCategory::login, "other site", {"https://example.org", "not a url at all"});
    // older is touched one second before newer. newer therefore comes first, and "never used",
    // which has no last use, comes last.
    store->touch(older.id);
    clock.advance(seconds(1));
    store->touch(newer.id);

    EXPECT_EQ(titles(store->loginsForURL("https://www.example.com/signin?x=1")),
              (std::vector<std::string>{"newer", "older", "never used"}));
    // A page that is not a URL, or an empty one, matches nothing.
    EXPECT_TRUE(store->loginsForURL("not a page").empty());
    EXPECT_TRUE(store->loginsForURL("").empty());
    EXPECT_EQ(titles(store->loginsForURL("https://example.org")),
              std::vector<std::string>{"other site"});
}

TEST_F(ItemOperations, TouchSetsOnlyLastUseAndSwallowsFailures) {
    Item item = add(personal, ItemCategory::login, "Mail");
    clock.advance(seconds(90));
    // The iv before touch, to show that touch alone writes nothing.
    std::string iv = writtenIv();
    store->touch(item.id);
    EXPECT_EQ(store->item(item.id)->lastUsedAt, fixedStart() + seconds(90));
    EXPECT_EQ(store->item(item.id)->updatedAt, fixedStart());
    // Written behind: the disk gets it with the next save.
    EXPECT_EQ(writtenIv(), iv);
    EXPECT_TRUE(store->hasUnsavedUse());
    store->saveUse();
    EXPECT_FALSE(store->hasUnsavedUse());
    EXPECT_EQ(unlock()->item(item.id)->lastUsedAt, fixedStart() + seconds(90));

    iv = writtenIv();
    // An unknown id is ignored, so saveUse has nothing to write and the iv stays the same.
    store->touch("unknown");
    store->saveUse();
    EXPECT_EQ(writtenIv(), iv);

    // Every save through this file system fails at the rename step.
    FaultyFileSystem fs;
    fs.failAt = "rename";
    auto failing = VaultStore::unlock(url, password, secretKey, clock, fs);
    clock.advance(seconds(1));
    EXPECT_NO_THROW(failing->touch(item.id));
    EXPECT_NO_THROW(failing->saveUse());
    EXPECT_TRUE(failing->hasUnsavedUse());  // still waiting for a save that works
    EXPECT_EQ(failing->item(item.id)->lastUsedAt, fixedStart() + seconds(91));
    EXPECT_THROW(failing->trash(item.id), std::system_error);  // other changes report the failure
    EXPECT_TRUE(failing->item(item.id)->trashedAt.has_value());
}

// A last-use time waiting in memory goes with whatever save comes next, and
// a reload of another process's save does not drop it.
TEST_F(ItemOperations, UnsavedLastUseGoesWithTheNextSaveAndOutlivesAReload) {
    Item mail = add(personal, ItemCategory::login, "Mail");
    Item bank = add(personal, ItemCategory::login, "Bank");
    clock.advance(seconds(5));
    store->touch(mail.id);
    // Adding an item saves the whole payload, which carries Mail's waiting last use with it, so
    // nothing stays unsaved.
    add(personal, ItemCategory::login, "Shop");  // a real change
    EXPECT_FALSE(store->hasUnsavedUse());
    EXPECT_EQ(unlock()->item(mail.id)->lastUsedAt, fixedStart() + seconds(5));

    clock.advance(seconds(5));
    store->touch(bank.id);
    // other saves a fourth item. reloadIfChanged must read it in while keeping bank's newer last
    // use from memory.
    auto other = unlock();
    other->add(Item::make(personal, ItemCategory::login, "Saved elsewhere", clock.now()));
    ASSERT_TRUE(store->reloadIfChanged());
    // Four items: Mail, Bank, Shop and the one saved elsewhere.
    EXPECT_EQ(store->payload().items.size(), 4u);
    EXPECT_EQ(store->item(bank.id)->lastUsedAt, fixedStart() + seconds(10));
    EXPECT_TRUE(store->hasUnsavedUse());
    store->saveUse();
    auto disk = unlock();
    EXPECT_EQ(disk->payload().items.size(), 4u);
    EXPECT_EQ(disk->item(bank.id)->lastUsedAt, fixedStart() + seconds(10));
}

// Deferred, changes wait in memory for one save that covers them all.
TEST_F(ItemOperations, DeferredChangesWaitForOneSave) {
    Item mail = add(personal, ItemCategory::login, "Mail");
    std::string iv = writtenIv();
    store->deferSaves(true);
    // changeCount rises by one for each change even while saves are deferred, so add and trash
    // give before + 2.
    std::uint64_t before = store->changeCount();
    add(personal, ItemCategory::login, "Bank");
    store->trash(mail.id);
    EXPECT_EQ(store->changeCount(), before + 2);
    EXPECT_TRUE(store->hasUnsavedChanges());
    // The unchanged iv shows that neither change was written.
    EXPECT_EQ(writtenIv(), iv);
    // An explicit save still writes while saves are deferred, and it covers both changes.
    store->save();
    EXPECT_FALSE(store->hasUnsavedChanges());
    auto disk = unlock();
    EXPECT_EQ(titles(disk->activeItems()), std::vector<std::string>{"Bank"});
}

TEST_F(ItemOperations, UpdateKeepsHistoryOnlyForTitleFieldsAndNotes) {
    Item item = add(personal, ItemCategory::login, "Mail", {"https://mail.example"});
    add(personal, ItemCategory::login, "Second");

    clock.advance(seconds(10));
    Item moved = *store->item(item.id);
    moved.urls = {"https://new.example"};
    moved.favorite = true;
    // Changing only urls and favorite records no version, but updatedAt still moves to now.
    store->update(moved, true);
    EXPECT_TRUE(store->item(item.id)->history.empty());
    EXPECT_EQ(store->item(item.id)->updatedAt, fixedStart() + seconds(10));

    clock.advance(seconds(10));
    Item renamed = *store->item(item.id);
    renamed.title = "Mailbox";
    // The title change stores the previous state as a version, stamped with its updatedAt of start
    // + 10 s.
    store->update(renamed, true);
    const Item& stored = *store->item(item.id);
    ASSERT_EQ(stored.history.size(), 1u);
    EXPECT_EQ(stored.history[0].title, "Mail");
    EXPECT_EQ(stored.history[0].savedAt, fixedStart() + seconds(10));
    EXPECT_EQ(stored.updatedAt, fixedStart() + seconds(20));
    // update replaces the item where it stands, so Mailbox stays before Second.
    EXPECT_EQ(titles(store->payload().items),
              (std::vector<std::string>{"Mailbox", "Second"}));  // place kept

    // a changed field value counts; the incoming history is replaced
    Item edited = *store->item(item.id);
    edited.fields[0].value = "bob";
    // The store keeps its own history, not the cleared one passed in, and adds one version, which
    // makes 2.
    edited.history.clear();
    store->update(edited, true);
    EXPECT_EQ(store->item(item.id)->history.size(), 2u);

    // without keepHistory the item's own history stays as it came
    Item plain = *store->item(item.id);
    plain.title = "Plain";
    plain.history.resize(1);
    // With keepHistory false, the passed history, cut to one entry, is stored as it is.
    store->update(plain, false);
    EXPECT_EQ(store->item(item.id)->history.size(), 1u);

    // 21 notes changes on top of the one remaining version leave exactly Item::maxHistory
    // versions, newest first. history[0] holds the notes from before the last change: "change 19".
    for (int i = 0; i < 21; ++i) {
        Item next = *store->item(item.id);
        next.notes = "change " + std::to_string(i);
        store->update(next, true);
    }
    EXPECT_EQ(store->item(item.id)->history.size(), Item::maxHistory);
    EXPECT_EQ(store->item(item.id)->history[0].notes, "change 19");
    // A freshly opened store must equal the one in memory, so every update was saved.
    EXPECT_EQ(unlock()->payload(), store->payload());

    Item stranger = Item::make(personal, ItemCategory::login, "Stranger", clock.now());
    std::string message;
    // An id the store does not hold is refused with notFound and exactly this message.
    EXPECT_EQ(errorKind([&] { store->update(stranger, true); }, &message),
              VaultError::Kind::notFound);
    EXPECT_EQ(message, "Item not found.");
}

TEST_F(ItemOperations, TrashRestoreAndDeletion) {
    Item a = add(personal, ItemCategory::login, "A");
    Item b = add(work, ItemCategory::login, "B");
    Item c = add(personal, ItemCategory::login, "C");

    clock.advance(seconds(30));
    store->trash(a.id);
    EXPECT_EQ(store->item(a.id)->trashedAt, fixedStart() + seconds(30));
    // Trashing sets trashedAt only; updatedAt keeps the time the item was added.
    EXPECT_EQ(store->item(a.id)->updatedAt, fixedStart());
    clock.advance(seconds(30));
    store->trash(a.id);  // trashing again moves the date
    EXPECT_EQ(store->item(a.id)->trashedAt, fixedStart() + seconds(60));
    store->restore(a.id);
    EXPECT_FALSE(store->item(a.id)->trashedAt.has_value());
    EXPECT_EQ(errorKind([&] { store->trash("unknown"); }), VaultError::Kind::notFound);
    EXPECT_EQ(errorKind([&] { store->restore("unknown"); }), VaultError::Kind::notFound);

    store->trash(a.id);
    store->trash(b.id);
    // emptyTrash removes trashed items from both vaults and leaves only C.
    store->emptyTrash();
    EXPECT_EQ(titles(store->payload().items), std::vector<std::string>{"C"});

    std::string iv = writtenIv();
    store->deleteForever("unknown");  // not an error, and still saved
    EXPECT_NE(writtenIv(), iv);
    store->deleteForever(c.id);  // not in the trash: removed all the same
    EXPECT_TRUE(store->payload().items.empty());
    EXPECT_TRUE(unlock()->payload().items.empty());
}

TEST_F(ItemOperations, PurgeRemovesTrashOlderThanThirtyDaysToTheSecond) {
    Item kept = add(personal, ItemCategory::login, "kept");
    Item old = add(personal, ItemCategory::login, "old");
    add(personal, ItemCategory::login, "never trashed");
    store->trash(old.id);
    clock.advance(seconds(1));
    store->trash(kept.id);

    // Exactly trashPeriod after old was trashed, nothing is older than the period. purgeOldTrash
    // removes nothing and writes nothing.
    clock.set(fixedStart() + VaultStore::trashPeriod);
    std::string iv = writtenIv();
    store->purgeOldTrash();  // "old" was trashed exactly 30 days ago: kept, nothing written
    EXPECT_EQ(store->payload().items.size(), 3u);
    EXPECT_EQ(writtenIv(), iv);

    // One second later old is past the period, while kept, trashed a second after old, is exactly
    // at it and stays.
    clock.advance(seconds(1));
    store->purgeOldTrash();
    EXPECT_EQ(titles(store->payload().items), (std::vector<std::string>{"kept", "never trashed"}));
    EXPECT_EQ(titles(unlock()->payload().items),
              (std::vector<std::string>{"kept", "never trashed"}));

    // A year on, kept goes as well; items never trashed stay however old they are.
    clock.advance(seconds(365 * 86400));
    store->purgeOldTrash();
    EXPECT_EQ(titles(store->payload().items), (std::vector<std::string>{"never trashed"}));
}

TEST_F(ItemOperations, VaultsCanBeChangedAndDeletedWithTheirItemsButNotTheLastOne) {
    add(personal, ItemCategory::login, "personal item");
    add(work, ItemCategory::login, "work item");
    Item trashed = add(work, ItemCategory::login, "trashed work item");
    store->trash(trashed.id);

    // vaults[1] is Work, added in SetUp after the created vault.
    Vault renamed = store->payload().vaults[1];
    renamed.name = "Office";
    store->updateVault(renamed);
    EXPECT_EQ(unlock()->payload().vaults[1].name, "Office");
    EXPECT_EQ(errorKind([&] { store->updateVault(Vault::make("Ghost", "x", true)); }),
              VaultError::Kind::notFound);

    // Deleting Work removes all its items, the trashed one included, in memory and on disk.
    store->deleteVault(work);
    EXPECT_EQ(store->payload().vaults.size(), 1u);
    EXPECT_EQ(titles(store->payload().items), std::vector<std::string>{"personal item"});
    EXPECT_EQ(titles(unlock()->payload().items), std::vector<std::string>{"personal item"});

    std::string message;
    // Deleting the only vault left fails as an io error with this message and leaves the vault in
    // place.
    EXPECT_EQ(errorKind([&] { store->deleteVault(personal); }, &message), VaultError::Kind::io);
    EXPECT_EQ(message, "You need at least one vault.");
    EXPECT_EQ(store->payload().vaults.size(), 1u);
}

TEST_F(ItemOperations, AllTagsAreUniqueAndInCodePointOrder) {
    add(personal, ItemCategory::login, "one", {}, {"beta", "Alpha", "\u00E9t\u00E9"});
    add(personal, ItemCategory::login, "two", {}, {"beta", "alpha", "Zed"});
    Item gone = add(personal, ItemCategory::login, "three", {}, {"trashed only"});
    store->trash(gone.id);
    // Sorted by code point, so capitals come before small letters and the accented tag after all
    // ASCII. beta appears once, and the trashed item's tag is left out.
    EXPECT_EQ(store->allTags(),
              (std::vector<std::string>{"Alpha", "Zed", "alpha", "beta", "\u00E9t\u00E9"}));
}
