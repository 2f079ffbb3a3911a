/*
 * Checks restoring from a JSON export. The tests cover recognising JSON text and reading vaults
 * and items back exactly. They also cover merging into another payload without duplicating items
 * already there, and moving items of unknown vaults to a fallback vault. Other tests keep dates at
 * both ends of the calendar and refuse malformed input with a message that says where the fault
 * lies. A restore takes two steps, Restore::read and then Restore::into, and the Outcome counts
 * report what the merge did.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common/Uuid.h"
#include "core/exchange/Exporter.h"
#include "core/exchange/ImportError.h"
#include "core/exchange/Restore.h"

namespace {

// One fixed moment, used both as the items' creation date and as the reading time passed to
// Restore::read.
const Date now = *IsoDate::parse("2025-03-01T09:30:00Z");

// A vault file's contents with every kind of key an item can carry.
VaultPayload exportedPayload() {
    // Three items over two vaults. First a login with history, tags, the favourite flag, agent
    // access and a last-used date, then a trashed note, then a plain card. The tests refer to them
    // by index 0, 1 and 2.
    VaultPayload payload;
    payload.vaults = {Vault::personal(), Vault::make("Work", "briefcase", false)};
    Item mail = Item::make(payload.vaults[0].id, ItemCategory::login, "Mail", now);
    mail.setField("password", "first", FieldKind::concealed);
    mail.recordVersion();
    mail.setField("password", "second", FieldKind::concealed);
    mail.favorite = true;
    mail.tags = {"a", "b"};
    mail.agentAccess = true;
    mail.lastUsedAt = *IsoDate::parse("2025-03-02T00:00:00Z");
    Item old = Item::make(payload.vaults[1].id, ItemCategory::secureNote, "Old", now);
    old.trashedAt = now;
    Item card = Item::make(payload.vaults[1].id, ItemCategory::creditCard, "Card", now);
    payload.items = {mail, old, card};
    return payload;
}

// Only the first non-whitespace character decides. An opening brace means JSON. An opening
// bracket, empty text, or a CSV whose later lines hold braces does not.
TEST(Restore, RecognisesJsonByItsFirstCharacter) {
    EXPECT_TRUE(Restore::isJson("{}"));
    EXPECT_TRUE(Restore::isJson(" \r\n\t{\"items\": []}"));
    EXPECT_FALSE(Restore::isJson("title,url\n{a},b\n"));
    EXPECT_FALSE(Restore::isJson("[{}]"));
    EXPECT_FALSE(Restore::isJson(""));
}

TEST(Restore, BringsBackEveryItemUnchangedWithItsVault) {
    const VaultPayload exported = exportedPayload();
    // Reading the exporter's own text gives back the same vaults and items, in the same order.
    const Restore::Export read = Restore::read(Exporter::json(exported), now);
    EXPECT_EQ(read.vaults, exported.vaults);
    EXPECT_EQ(read.items, exported.items);

    // Another vault file that already holds the export's Mail and has a
    // Personal vault of its own, but no Work vault.
    VaultPayload target;
    target.vaults = {Vault::personal()};
    target.items = {exported.items[0]};
    const std::string fallback = target.vaults[0].id;
    // The target already holds Mail. The other two items are restored, and the trashed note is
    // counted in both restored and trashed. Mail counts as already present, the Personal vault is
    // not added again, and only Work is appended after it.
    const Restore::Outcome outcome = Restore::into(target, read, fallback);
    EXPECT_EQ(outcome.restored, 2u);
    EXPECT_EQ(outcome.trashed, 1u);
    EXPECT_EQ(outcome.alreadyPresent, 1u);
    EXPECT_EQ(outcome.addedVaults, std::vector<std::string>{"Work"});
    ASSERT_EQ(target.vaults.size(), 2u);
    EXPECT_EQ(target.vaults[1], exported.vaults[1]);
    ASSERT_EQ(target.items.size(), 3u);
    // New items go after the existing ones, which here reproduces the export's order.
    EXPECT_EQ(target.items, exported.items);

    // Restored again: nothing more.
    const Restore::Outcome again = Restore::into(target, read, fallback);
    EXPECT_EQ(again.restored, 0u);
    EXPECT_EQ(again.alreadyPresent, 3u);
    EXPECT_EQ(target.items.size(), 3u);
}

// The card's extreme dates must survive export, read and merge. Both payloads are compared through
// the exporter's text.
TEST(Restore, KeepsDatesAtEitherEndOfTheCalendar) {
    VaultPayload exported = exportedPayload();
    Item& far = exported.items[2];
    far.createdAt = *IsoDate::parse("0001-01-01T00:00:00Z");
    far.updatedAt = *IsoDate::parse("9999-12-31T23:59:59Z");
    far.lastUsedAt = far.updatedAt;
    const std::string text = Exporter::json(exported);

    VaultPayload target;
    target.vaults = exported.vaults;
    // The target starts with the export's vaults, so the merge adds no vault and only the items
    // need to match.
    Restore::into(target, Restore::read(text, now), exported.vaults[0].id);
    EXPECT_EQ(Exporter::json(target), Exporter::json(exported));
    EXPECT_NE(text.find("\"updatedAt\": \"9999-12-31T23:59:59Z\""), std::string::npos);
}

TEST(Restore, AnItemOfNoKnownVaultGoesToTheFallback) {
    Restore::Export exported;
    // A fresh random vault id matches no vault in the export or the target. Restore::into
    // therefore moves the item to the given fallback and creates no vault.
    exported.items = {Item::make(Uuid::make(), ItemCategory::login, "Lost", now)};
    VaultPayload target;
    target.vaults = {Vault::personal()};
    Restore::into(target, exported, target.vaults[0].id);
    ASSERT_EQ(target.items.size(), 1u);
    EXPECT_EQ(target.items[0].vaultId, target.vaults[0].id);
    EXPECT_EQ(target.vaults.size(), 1u);
}

TEST(Restore, RefusesWhatIsNoExportSayingWhere) {
    const std::string id = Uuid::make();
    // Opening of a hand-built item with a valid id and vault id. Each case below completes it or
    // breaks it.
    const std::string item = "{\"id\": \"" + id + "\", \"vaultId\": \"" + id + "\", ";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"{\n  \"items\": [\n    {,\n", "it is not valid JSON (line 3)."},
        {"{\"items\": []", "it is not valid JSON (line 1)."},
        {"{\"encrypted\": false, \"folders\": [], \"items\": []}",
         "it is JSON, but not a Palisor export: it lacks the lists “vaults” and “items”."},
        {"{\"vaults\": [], \"items\": [" + item + "\"category\": \"login\"}, " + item +
             "\"category\": \"spaceship\", \"title\": \"Rocket\"}]}",
         "the 2nd item of the export (“Rocket”) lacks its id, vault or category, or holds a "
         "value that is not one (an id, date, category or field kind)."},
        {"{\"vaults\": [], \"items\": [{\"title\": 5}]}", "the 1st item of the export lacks"},
        {"{\"vaults\": [{\"id\": \"x\"}], \"items\": []}",
         "the 1st vault of the export lacks a key or holds a value of the wrong kind."},
    };
    // Every case must throw ImportError. Only the start of the message is matched (rfind at
    // position 0), so the rest of a longer message may vary. Ordinals count from one, and the
    // item's title is quoted when it has one.
    for (const auto& c : cases) {
        try {
            Restore::read(c.text, now);
            ADD_FAILURE() << "read: " << c.text;
        } catch (const ImportError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
        }
    }
}

}  // namespace
