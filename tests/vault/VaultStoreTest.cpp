/*
 * Exercises the store's life cycle on real files: creating a vault with its starter items,
 * unlocking with other spellings of the key and with wrong secrets, saving, reloading saves made
 * by other stores, re-keying, symbolic links and redirected saves, failures at each file-system
 * step, temporaries left by dead processes, unlocking in a new process, and the full date range.
 * Stores come from the fixture's create() and unlock(), which use its url, password, secret key,
 * iteration count and clock. A second store on the same url plays the part of another process. The
 * split save (seal, write, saved) and the split re-key (newKeys…, adopt) are called in the order
 * they need.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/common/AsciiText.h"
#include "core/common/FileSystem.h"
#include "tests/support/TestProcess.h"
#include "tests/vault/VaultTestSupport.h"

extern char** environ;

using namespace vaulttest;

namespace {

using VaultStoreTest = StoreFixture;

// Builds a secure note in the store's first vault, dated fixedStart(). Making the item does not
// place it in the store, so callers pass it to add() or push it into the payload.
Item note(const VaultStore& store, const std::string& title) {
    return Item::make(store.payload().vaults.front().id, ItemCategory::secureNote, title,
                      fixedStart());
}

}  // namespace

TEST_F(VaultStoreTest, CreatedVaultHasTheStarterContents) {
    url = dir.file("Home.vault");
    // The vault is named "Home" so the welcome note below can be seen to quote the name passed to
    // create.
    auto store = VaultStore::create(url, "Home", password, secretKey, iterations, clock);
    EXPECT_EQ(store->name(), "Home");
    EXPECT_EQ(store->url(), url);
    const VaultPayload& payload = store->payload();
    ASSERT_EQ(payload.vaults.size(), 1u);
    EXPECT_EQ(payload.vaults[0].name, "Personal");
    EXPECT_EQ(payload.vaults[0].symbol, "house");
    EXPECT_TRUE(payload.vaults[0].travelSafe);
    EXPECT_EQ(payload.settings, VaultSettings{});
    ASSERT_EQ(payload.items.size(), 2u);

    // The welcome note comes first and the identity second; the later checks rely on this order.
    const Item& welcome = payload.items[0];
    EXPECT_EQ(welcome.category, ItemCategory::secureNote);
    EXPECT_EQ(welcome.title, "Welcome to Palisor");
    EXPECT_TRUE(welcome.fields.empty());
    // The note quotes the vault name given to create between curly quotes.
    EXPECT_EQ(welcome.notes,
              "This vault (\u201CHome\u201D) is one encrypted file on your Mac. A few things worth "
              "knowing:\n"
              "\n"
              "\u2022 Your Secret Key is in your Emergency Kit and in Settings \u2192 Security. "
              "You need it with "
              "your master password to open this vault on another device.\n"
              "\u2022 Press \u2318N for a new login, \u21E7\u2318G for the password generator, "
              "\u21E7\u2318L to "
              "lock.\n"
              "\u2022 Install the browser extension to save and fill logins. Pair it from Settings "
              "\u2192 Browser & "
              "Agents.\n"
              "\u2022 Right\u2011click a vault in the sidebar to hide it in Travel Mode.\n"
              "\u2022 Vuvovidori (sidebar) tells you which passwords to fix first.\n"
              "\n"
              "Delete this note whenever you like.");
    const Item& identity = payload.items[1];
    EXPECT_EQ(identity.category, ItemCategory::identity);
    EXPECT_EQ(identity.title, "My Identity");
    // The identity starts with one field for each entry of the identity template.
    EXPECT_EQ(identity.fields.size(), templateFields(ItemCategory::identity).size());
    EXPECT_EQ(identity.notes,
              "Fill this in once and the extension can complete sign\u2011up and checkout forms "
              "for you.");
    for (const Item& item : payload.items) {
        EXPECT_EQ(item.vaultId, payload.vaults[0].id);
        EXPECT_EQ(item.tags, std::vector<std::string>{"Starter Kit"});
        EXPECT_FALSE(item.favorite);
        EXPECT_FALSE(item.agentAccess);
        EXPECT_TRUE(item.urls.empty());
        EXPECT_TRUE(item.history.empty());
        EXPECT_EQ(item.createdAt, fixedStart());
        EXPECT_EQ(item.updatedAt, fixedStart());
    }
    // what was saved is what unlocks
    EXPECT_EQ(VaultStore::unlock(url, password, secretKey, clock)->payload(), payload);
}

TEST_F(VaultStoreTest, UnlockAcceptsTheKeyAsTypedAndRefusesWrongSecrets) {
    auto created = create();
    // Drops the key's three-character prefix, lower-cases the rest and removes every dash. Unlock
    // still accepts this form, so it ignores case, dashes and the prefix.
    std::string typed = AsciiText::lower(secretKey.substr(3));
    typed.erase(std::remove(typed.begin(), typed.end(), '-'), typed.end());
    EXPECT_EQ(VaultStore::unlock(url, password, typed, clock)->payload(), created->payload());

    EXPECT_EQ(errorKind([&] { unlock("Correct horse"); }), VaultError::Kind::wrongPassword);
    // A well-formed key that belongs to no vault gives the same error as a wrong password.
    EXPECT_EQ(
        errorKind([&] { VaultStore::unlock(url, password, VaultCrypto::newSecretKey(), clock); }),
        VaultError::Kind::wrongPassword);
    // A key cut to 37 characters no longer has a valid form, so it is refused as badSecretKey
    // instead of wrongPassword.
    EXPECT_EQ(errorKind([&] { VaultStore::unlock(url, password, secretKey.substr(0, 37), clock); }),
              VaultError::Kind::badSecretKey);
}

TEST_F(VaultStoreTest, IterationCountsOutsideTheRangeAreRefusedBeforeAnythingHappens) {
    // 0, -5 and 4294967296 all lie outside 1 to 4294967295. The message repeats the count given,
    // and no file appears at url.
    for (std::int64_t count : {std::int64_t(0), std::int64_t(-5), std::int64_t(4294967296LL)}) {
        std::string message;
        EXPECT_EQ(
            errorKind([&] { VaultStore::create(url, "Main", password, secretKey, count, clock); },
                      &message),
            VaultError::Kind::crypto);
        EXPECT_EQ(message, "The iteration count must be between 1 and 4294967295, not " +
                               std::to_string(count) + ".");
        EXPECT_FALSE(FileSystem::real().exists(url));
    }
    // 1 is the smallest count accepted.
    auto store = VaultStore::create(url, "Main", password, secretKey, 1, clock);
    std::string before = FileSystem::real().read(url);
    VaultFile header = store->file();
    // A refused strengthen leaves both the header in memory and the bytes on disk exactly as they
    // were.
    EXPECT_EQ(errorKind([&] { store->strengthen(password, secretKey, 0); }),
              VaultError::Kind::crypto);
    EXPECT_EQ(store->file(), header);
    EXPECT_EQ(FileSystem::real().read(url), before);
}

// Each save seals with a new iv. reloadIfChanged is true only when the file holds a save that this
// store did not make or read itself.
TEST_F(VaultStoreTest, SavesUseFreshNoncesAndReloadSeesOnlyForeignSaves) {
    auto first = create();
    auto second = unlock();
    std::string iv = first->file().data.iv;
    first->save();
    EXPECT_NE(first->file().data.iv, iv);
    // The store's own save is not reported as a change.
    EXPECT_FALSE(first->reloadIfChanged());

    first->add(note(*first, "from the first"));
    EXPECT_TRUE(second->reloadIfChanged());
    EXPECT_EQ(second->payload(), first->payload());
    // After the reload both stores hold equal headers, so a second call finds nothing new.
    EXPECT_EQ(second->file(), first->file());
    EXPECT_FALSE(second->reloadIfChanged());

    clock.advance(std::chrono::seconds(5));
    second->add(note(*second, "from the second"));
    // updatedAt takes the clock's time at the save, here five seconds after the start.
    EXPECT_EQ(second->file().updatedAt, fixedStart() + std::chrono::seconds(5));
    EXPECT_TRUE(first->reloadIfChanged());
    EXPECT_EQ(titles(first->payload().items).back(), "from the second");

    // a changed name alone is no change of contents
    VaultFile renamed = VaultStore::readHeader(url);
    renamed.name = "Renamed elsewhere";
    // The file is rewritten with the same data and keys and only a new name.
    FileSystem::real().writeAtomically(url, renamed.toJson().dump());
    EXPECT_FALSE(first->reloadIfChanged());
}

// A save written on another thread carries what was sealed; what changed in
// memory meanwhile waits for the next save.
TEST_F(VaultStoreTest, ASaveWrittenElsewhereCarriesWhatWasSealed) {
    auto store = create();
    std::string welcome = store->payload().items.front().id;
    // touch records a use of the welcome item, which sets the flag read by hasUnsavedUse.
    store->touch(welcome);
    // The seal captures the payload as it is now; the note pushed next and the second touch are
    // not in it.
    VaultStore::Sealed sealed = store->seal();
    store->payload().items.push_back(note(*store, "after the seal"));
    clock.advance(std::chrono::seconds(1));
    store->touch(welcome);
    // Only write runs on the other thread; saved then hands the sealed copy back, so file()
    // matches what reached the disk.
    std::thread writer([&] { store->write(sealed); });
    writer.join();
    store->saved(std::move(sealed));

    EXPECT_FALSE(store->reloadIfChanged());  // the disk holds what file() says
    // The disk has one item fewer than memory: the note pushed after the seal.
    EXPECT_EQ(unlock()->payload().items.size(), store->payload().items.size() - 1);
    EXPECT_TRUE(store->hasUnsavedUse());  // set again after the seal
    store->save();
    auto disk = unlock();
    EXPECT_EQ(titles(disk->payload().items).back(), "after the seal");
    // The saved use time is that of the second touch, one second after the start.
    EXPECT_EQ(disk->item(welcome)->lastUsedAt, fixedStart() + std::chrono::seconds(1));
    EXPECT_FALSE(store->hasUnsavedUse());
}

// Data sealed under another vault's key and placed in this header does not open, and reload
// reports it as wrongPassword instead of taking it in.
TEST_F(VaultStoreTest, ReloadRefusesDataSealedWithAnotherVaultKey) {
    auto store = create();
    std::string otherUrl = dir.file("Other.vault");
    VaultStore::create(otherUrl, "Other", password, secretKey, iterations, clock);
    VaultFile header = VaultStore::readHeader(url);
    header.data = VaultStore::readHeader(otherUrl).data;
    FileSystem::real().writeAtomically(url, header.toJson().dump());
    EXPECT_EQ(errorKind([&] { store->reloadIfChanged(); }), VaultError::Kind::wrongPassword);
}

TEST_F(VaultStoreTest, ChangePasswordRewrapsTheSameVaultKey) {
    auto store = create();
    auto other = unlock();
    VaultFile before = store->file();

    // A wrong password and a malformed key are both refused before anything changes, as the header
    // check after them shows.
    EXPECT_EQ(errorKind([&] { store->changePassword("wrong", secretKey, "new one"); }),
              VaultError::Kind::wrongPassword);
    EXPECT_EQ(errorKind([&] { store->changePassword(password, "PS-SHORT", "new one"); }),
              VaultError::Kind::badSecretKey);
    EXPECT_EQ(store->file(), before);

    store->changePassword(password, secretKey, "new one");
    // Re-keying draws a new salt, keeps the count and rewraps the key, so the wrapped key differs
    // while the vault key inside stays the same.
    EXPECT_NE(store->file().kdf.salt, before.kdf.salt);
    EXPECT_EQ(store->file().kdf.iterations, before.kdf.iterations);
    EXPECT_NE(store->file().wrappedKey, before.wrappedKey);
    EXPECT_EQ(errorKind([&] { unlock(password); }), VaultError::Kind::wrongPassword);

    // a store opened before the change reloads it and keeps working with its vault key
    EXPECT_TRUE(other->reloadIfChanged());
    EXPECT_EQ(other->file(), store->file());
    other->add(note(*other, "after the change"));
    // The new password opens the file, and the note saved by the other store is in it.
    auto reopened = unlock("new one");
    EXPECT_EQ(titles(reopened->payload().items).back(), "after the change");

    // the data sealed before the change still opens: the vault key is the same
    VaultFile mixed = VaultStore::readHeader(url);
    mixed.data = before.data;
    FileSystem::real().writeAtomically(url, mixed.toJson().dump());
    // One item fewer because before.data was sealed before that note was added.
    EXPECT_EQ(unlock("new one")->payload().items.size(), reopened->payload().items.size() - 1);
}

TEST_F(VaultStoreTest, StrengthenChangesCountAndSaltButNotThePassword) {
    auto store = create();
    VaultFile before = store->file();
    // The header is read back from disk, so this checks the saved file and not only the store's
    // memory.
    store->strengthen(password, secretKey, 1000);
    VaultFile header = VaultStore::readHeader(url);
    EXPECT_EQ(header.kdf.iterations, 1000);
    EXPECT_NE(header.kdf.salt, before.kdf.salt);
    EXPECT_EQ(header.kdf.alg, "pbkdf2-sha256");
    EXPECT_EQ(unlock()->payload(), store->payload());
    store->strengthen(password, secretKey, 1);  // lowering is allowed too
    EXPECT_EQ(VaultStore::readHeader(url).kdf.iterations, 1);
    // A wrong password is refused, and the file keeps its count of 1.
    EXPECT_EQ(errorKind([&] { store->strengthen("wrong", secretKey, 5); }),
              VaultError::Kind::wrongPassword);
    EXPECT_EQ(VaultStore::readHeader(url).kdf.iterations, 1);
}

// The new keys are derived apart from adopting them (so that no file lock is
// held meanwhile); keys derived before someone else's save still fit after
// the reload.
TEST_F(VaultStoreTest, KeysDerivedBeforeAReloadAreAdoptedAfterIt) {
    auto store = create();
    VaultFile before = store->file();
    // Deriving the keys only computes them: neither the header in memory nor the file changes
    // until adopt.
    VaultStore::NewKeys keys = store->newKeysForPassword(password, secretKey, "new one");
    EXPECT_EQ(store->file(), before);
    EXPECT_EQ(VaultStore::readHeader(url), before);

    auto other = unlock();
    other->add(note(*other, "saved meanwhile"));
    EXPECT_TRUE(store->reloadIfChanged());
    // The keys are adopted after another store's save has been reloaded, and the resulting save
    // keeps that store's note.
    store->adopt(std::move(keys));
    auto reopened = unlock("new one");
    EXPECT_EQ(titles(reopened->payload().items).back(), "saved meanwhile");

    // newKeysForIterations checks the password in the same way and refuses a wrong one.
    EXPECT_EQ(errorKind([&] { store->newKeysForIterations("wrong", secretKey, 5); }),
              VaultError::Kind::wrongPassword);
}

// Saves go through a symbolic link to the file it leads to, in that file's
// directory, and can be sent elsewhere while the vault file is left alone.
TEST_F(VaultStoreTest, SavesFollowALinkAndCanBeRedirected) {
    std::string target = dir.file("elsewhere/Main.vault");
    // url becomes a relative link to a file that does not exist yet. create writes the target,
    // found relative to url's directory, and leaves the link in place.
    ASSERT_EQ(::symlink("elsewhere/Main.vault", url.c_str()), 0);  // dangling yet
    auto store = create();
    struct stat st {};
    ASSERT_EQ(::lstat(url.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Masking with 07777 also takes in the setuid, setgid and sticky bits, so the mode must be
    // exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    store->rename("Linked");
    EXPECT_EQ(VaultStore::readHeader(target).name, "Linked");
    // After the rename's save, url is still a link and has not been replaced by a regular file.
    ASSERT_EQ(::lstat(url.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    std::string copy = dir.file("Main.vault.copy");
    VaultFile kept = VaultStore::readHeader(url);
    // While redirected, saves go to copy and the file at url stays equal to kept.
    store->redirectSaves(copy);
    EXPECT_TRUE(store->savesRedirected());
    store->add(note(*store, "to the copy"));
    EXPECT_EQ(VaultStore::readHeader(url), kept);
    EXPECT_EQ(VaultStore::unlock(copy, password, secretKey, clock)->payload(), store->payload());
    // An empty path ends the redirection. The next unlock of url already sees the note written
    // while saves went to copy.
    store->redirectSaves("");
    EXPECT_FALSE(store->savesRedirected());
    EXPECT_EQ(titles(unlock()->payload().items).back(), "to the copy");
}

TEST_F(VaultStoreTest, RenameSavesTheNewName) {
    auto store = create();
    // rename saves at once, as the header read from disk shows.
    store->rename("Work");
    EXPECT_EQ(store->name(), "Work");
    EXPECT_EQ(VaultStore::readHeader(url).name, "Work");
}

// Each step of a save may fail: the disk then holds the old or the new file,
// never a mixture, no temporary file is left, the change stays in memory
// through reloadIfChanged(), and the next successful save writes it.
TEST_F(VaultStoreTest, FailedSaveAtAnyStepKeepsDiskWholeAndTheChangeInMemory) {
    // The steps are listed in the order a save takes them; each round fails at one of them.
    for (const char* step : {"makeDirectories", "createExclusive", "writeAll", "sync", "close",
                             "rename", "syncDirectory"}) {
        SCOPED_TRACE(step);
        // Each round gets its own file system and store, so a failure in one round cannot affect
        // the next.
        FaultyFileSystem fs;
        auto store = create(fs);
        VaultPayload old = store->payload();
        VaultFile lastWritten = store->file();

        fs.failAt = step;
        Item changed = note(*store, std::string("changed at ") + step);
        // add saves at once, so the failure shows as a system_error from add, while the new item
        // stays in the payload.
        EXPECT_THROW(store->add(changed), std::system_error);
        EXPECT_EQ(store->payload().items.back(), changed);
        // Only syncDirectory comes after the rename, when the new file is already in place. For
        // that step the header in memory is not compared, and the disk holds the change.
        bool renamed = std::string(step) == "syncDirectory";
        if (!renamed) {
            EXPECT_EQ(store->file(), lastWritten);
        }

        // The directory holds only the vault, so no temporary file survives the failure.
        EXPECT_EQ(FileSystem::real().list(dir.path), std::vector<std::string>{"Main.vault"});
        VaultPayload onDisk = unlock()->payload();
        EXPECT_EQ(onDisk.items.back() == changed, renamed);
        if (!renamed) {
            EXPECT_EQ(onDisk, old);
        }

        // A reload after the failed save must not throw away the change still held in memory.
        store->reloadIfChanged();
        EXPECT_EQ(store->payload().items.back(), changed);

        fs.failAt.clear();
        // With no fault left, the next save writes the change, and the store then finds nothing
        // new on disk.
        store->save();
        EXPECT_EQ(unlock()->payload().items.back(), changed);
        EXPECT_FALSE(store->reloadIfChanged());
    }
}

// A change of password that fails at the rename leaves the new keys in the store. The old password
// still opens the file, and the next plain save writes the new key material, after which only the
// new password works.
TEST_F(VaultStoreTest, KeyMaterialOfAFailedRekeyIsWrittenByTheNextSave) {
    FaultyFileSystem fs;
    auto store = create(fs);
    fs.failAt = "rename";
    EXPECT_THROW(store->changePassword(password, secretKey, "new one"), std::system_error);
    EXPECT_NO_THROW(unlock(password));
    EXPECT_FALSE(store->reloadIfChanged());
    fs.failAt.clear();
    store->save();
    EXPECT_EQ(errorKind([&] { unlock(password); }), VaultError::Kind::wrongPassword);
    EXPECT_NO_THROW(unlock("new one"));
}

TEST_F(VaultStoreTest, UnlockRemovesTemporariesOfDeadProcessesOnly) {
    create();
    // The child exits at once and is reaped, so its pid belongs to a process that no longer runs.
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);

    std::string deadName = ".Main.vault.tmp-" + std::to_string(dead);
    // The parent and this process are both alive, so their temporaries must stay.
    std::string livingName = ".Main.vault.tmp-" + std::to_string(getppid());
    std::string ownName = ".Main.vault.tmp-" + std::to_string(getpid());
    // The last name belongs to another vault file and must be left alone whatever its pid.
    for (const std::string& name :
         {deadName, livingName, ownName, std::string(".Other.vault.tmp-1")})
        FileSystem::real().writeAtomically(dir.file(name), "half a vault");

    EXPECT_EQ(errorKind([&] { unlock("wrong"); }), VaultError::Kind::wrongPassword);
    EXPECT_TRUE(
        FileSystem::real().exists(dir.file(deadName)));  // only an unlock that succeeds cleans up

    unlock();
    EXPECT_FALSE(FileSystem::real().exists(dir.file(deadName)));
    EXPECT_TRUE(FileSystem::real().exists(dir.file(livingName)));
    EXPECT_TRUE(FileSystem::real().exists(dir.file(ownName)));
    EXPECT_TRUE(FileSystem::real().exists(dir.file(".Other.vault.tmp-1")));
}

// Run by the next test in a new process of this program.
TEST(VaultStoreChild, UnlocksTheVaultNamedInTheEnvironment) {
    // Without the variable set by the parent test, this test skips, so it does nothing in an
    // ordinary run of the suite.
    const char* path = std::getenv("PALISOR_TEST_VAULT");
    if (!path) GTEST_SKIP() << "only run as a child process";
    auto store = VaultStore::unlock(path, std::getenv("PALISOR_TEST_PASSWORD"),
                                    std::getenv("PALISOR_TEST_KEY"));
    EXPECT_EQ(store->name(), "Main");
    EXPECT_EQ(titles(store->payload().items),
              (std::vector<std::string>{"Welcome to Palisor", "My Identity", "added before"}));
}

TEST_F(VaultStoreTest, VaultUnlocksInANewProcess) {
    auto store = create();
    store->add(note(*store, "added before"));

    // HOME and XDG_DATA_HOME point the child at the test directory along with the vault, password
    // and key it reads.
    std::vector<std::string> env = {
        "PALISOR_TEST_VAULT=" + url, "PALISOR_TEST_PASSWORD=" + password,
        "PALISOR_TEST_KEY=" + secretKey, "HOME=" + dir.path, "XDG_DATA_HOME=" + dir.path};
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Re-runs this same executable, found through /proc/self/exe, with a filter that runs only the
    // child test.
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=VaultStoreChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    posix_spawnattr_t attributes;
    TestProcess::initSpawnAttributes(attributes);
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, &attributes, argv, envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    // A zero result means the child's run, and so its checks, succeeded.
    EXPECT_EQ(TestProcess::waitWithDeadline(child), 0);
}

TEST_F(VaultStoreTest, AFileDatedInAnyYearFromOneTo9999OpensAndSavesBackUnchanged) {
    // Another program's file: every date it holds is one the text form can
    // write, from the first second of the year 0001 to the last of 9999.
    const std::string vaultId = create()->payload().vaults.front().id;
    // Rebuilds the vault key the way unlock does, so a hand-written payload can be sealed into
    // this file.
    VaultFile file = VaultStore::readHeader(url);
    const std::string kek = VaultCrypto::deriveKEK(password, secretKey, file.kdf, file.vaultId);
    const std::string vaultKey = VaultCrypto::open(file.wrappedKey, kek, file.vaultId);
    // The dates span IsoDate::earliest to IsoDate::latest with values in between. Keys are written
    // sorted and compact, so the text can be compared byte for byte after the save.
    const std::string items =
        R"([{"agentAccess":false,"category":"passport","createdAt":"0001-01-01T00:00:00Z",)"
        R"("favorite":false,"fields":[],"history":[{"fields":[],"notes":"",)"
        R"("savedAt":"1677-09-21T00:12:43Z","title":"Old"}],)"
        R"("id":"0A1B2C3D-0000-4000-8000-000000000001","lastUsedAt":"2262-04-11T23:47:17Z",)"
        R"("notes":"","tags":[],"title":"Passport","trashedAt":"2603-10-11T11:33:20Z",)"
        R"("updatedAt":"9999-12-31T23:59:59Z","urls":[],"vaultId":")" +
        vaultId + R"("}])";
    const std::string payload = R"({"items":)" + items + R"(,"settings":{},"vaults":[{"id":")" +
                                vaultId + R"(","name":"P","symbol":"house","travelSafe":true}]})";
    file.data = VaultCrypto::seal(payload, vaultKey, file.vaultId);
    Json header = file.toJson();
    // The header's updatedAt is set to the latest date after toJson, so the header's own date is
    // tested at that end too.
    header["updatedAt"] = "9999-12-31T23:59:59Z";
    FileSystem::real().writeAtomically(url, JsonText::compact(header));

    auto store = unlock();
    EXPECT_EQ(store->file().updatedAt, IsoDate::latest);
    ASSERT_EQ(store->payload().items.size(), 1u);
    EXPECT_EQ(store->payload().items[0].createdAt, IsoDate::earliest);
    EXPECT_EQ(store->payload().items[0].updatedAt, IsoDate::latest);

    store->save();
    const VaultFile saved = VaultStore::readHeader(url);
    const Json savedPayload =
        JsonText::parse(VaultCrypto::open(saved.data, vaultKey, saved.vaultId));
    // The saved items compact to exactly the text written, so every date and key survives the read
    // and the write unchanged.
    EXPECT_EQ(JsonText::compact(savedPayload.at("items")), items);
    // Only the header's updatedAt changes, to the clock's time at the save.
    EXPECT_EQ(saved.updatedAt, fixedStart());  // the save's own time
}
