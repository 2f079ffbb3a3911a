// The one-shot vault commands against real vault files on disk.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <asio.hpp>
#include <atomic>
#include <fstream>
#include <thread>

#include "HostHarness.h"
#include "core/common/AsciiText.h"
#include "core/common/Json.h"
#include "core/crypto/VaultCrypto.h"
#include "core/vault/VaultFile.h"

namespace {

// Password-prompt answer fed on standard input. The newline ends the line that the command reads.
const std::string stdinPassword = testPassword + "\n";

// Returns only the permission bits: the mask 07777 keeps rwx plus setuid, setgid and sticky, and
// drops the file-type bits. It returns 0 when stat fails, so a missing file never compares equal
// to 0600.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Reads the whole file in binary mode. A missing file yields an empty string rather than an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The vault file on disk is a JSON document. Its plain header fields (name, vaultId, kdf) can be
// read without the password.
Json header(const TestHome& home) {
    return JsonText::parse(readFile(home.vaultPath()));
}

// A vault with the demo items imported.
class DemoVault : public ::testing::Test {
  protected:
    // initVault returns the new vault's Secret Key, which the tests need once the kept key file is
    // removed. The import must print exactly this line, or every test on this fixture stops here.
    void SetUp() override {
        secretKey = initVault(home);
        RunResult imported =
            palisor(home, {"import", PALISOR_DEMO_ITEMS, "--password-stdin"}, stdinPassword);
        ASSERT_EQ(imported.status, 0) << imported.err;
        ASSERT_EQ(imported.out, "Imported 4 items into “Personal”.\n");
    }
    // Every fixture command reads its password from standard input. Tests pass extra answer lines
    // after the password when a command prompts for more, such as a Secret Key, a new password or
    // a passphrase.
    RunResult command(std::vector<std::string> args, const std::string& answers = stdinPassword) {
        args.push_back("--password-stdin");
        return palisor(home, args, answers);
    }
    // Exports the vault as JSON to standard output and parses it, so tests can check item fields
    // and settings directly.
    Json exported() {
        RunResult result = command({"export", "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        return JsonText::parse(result.out);
    }
    // Returns a pointer into payload, which is valid only while that Json lives, or nullptr when
    // no item has exactly this title.
    const Json* itemTitled(const Json& payload, const std::string& title) {
        for (const Json& item : payload["items"])
            if (item["title"] == title) return &item;
        return nullptr;
    }

    TestHome home;
    std::string secretKey;
};

TEST(PalisorInit, KeepsTheSecretKeyPrivatelyAndNeverReplacesAVault) {
    TestHome home;
    RunResult created =
        palisor(home, {"init", "--iterations", "1000", "--name", "Family", "--password-stdin"},
                stdinPassword);
    ASSERT_EQ(created.status, 0) << created.err;
    std::size_t at = created.out.find("\nSecret Key: PS-");
    ASSERT_NE(at, std::string::npos) << created.out;
    // The offset 13 is the length of "\nSecret Key: " (one newline plus twelve characters), so the
    // substring starts at "PS-". Its length is the distance to the next newline minus those 13
    // characters.
    std::string key = created.out.substr(at + 13, created.out.find('\n', at + 1) - at - 13);

    Json file = header(home);
    EXPECT_EQ(file["name"], "Family");
    EXPECT_EQ(file["kdf"]["iterations"], 1000);
    std::string keyFile = home.palisorDirectory() + "/keys/" + file["vaultId"].get<std::string>();
    EXPECT_EQ(readFile(keyFile), key + "\n");
    EXPECT_EQ(modeOf(home.palisorDirectory()), 0700u);
    EXPECT_EQ(modeOf(home.vaultPath()), 0600u);
    EXPECT_EQ(modeOf(home.palisorDirectory() + "/keys"), 0700u);
    EXPECT_EQ(modeOf(keyFile), 0600u);

    std::string before = readFile(home.vaultPath());
    // A second init, even with another password, must fail before writing anything. The next lines
    // check that the vault bytes are unchanged.
    RunResult again = palisor(home, {"init", "--iterations", "1000", "--password-stdin"}, "x\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "A vault already exists at " + home.vaultPath() + ".\n");
    EXPECT_EQ(readFile(home.vaultPath()), before);
}

TEST(PalisorInit, ChoosesAnyVaultPath) {
    TestHome home;
    // The vault lives in a subdirectory that the test does not create itself.
    std::string path = home.path() + "/elsewhere/Work.vault";
    RunResult created = palisor(
        home, {"init", "--vault", path, "--iterations", "1000", "--password-stdin"}, stdinPassword);
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(modeOf(path), 0600u);
    RunResult listed = palisor(home, {"list", "--vault", path, "--password-stdin"}, stdinPassword);
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The list includes the welcome note that init puts into every new vault.
    EXPECT_NE(listed.out.find("  Welcome to Palisor\n"), std::string::npos);
    // The key is kept with the user's files, never beside the vault.
    EXPECT_TRUE(::access((home.palisorDirectory() + "/keys").c_str(), F_OK) == 0);
}

TEST_F(DemoVault, AsksForTheSecretKeyOnlyWhenNoneIsKept) {
    std::string keyFile =
        home.palisorDirectory() + "/keys/" + header(home)["vaultId"].get<std::string>();
    // Deleting the kept key file makes the next command prompt for the Secret Key.
    ASSERT_EQ(::unlink(keyFile.c_str()), 0);

    RunResult noKey = command({"list"});
    EXPECT_EQ(noKey.status, 1);
    // Standard input holds only the password, so input ends at the Secret Key prompt.
    EXPECT_EQ(noKey.err, "Standard input ended before the Secret Key was given.\n");

    // A freshly generated key is well formed but belongs to no vault, so unlocking fails.
    RunResult wrongKey = command({"list"}, stdinPassword + VaultCrypto::newSecretKey() + "\n");
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_EQ(wrongKey.err, "Wrong master password or Secret Key.\n");
    EXPECT_NE(::access(keyFile.c_str(), F_OK), 0) << "a key that failed is not kept";

    // Typed in lower case without dashes, as people do.
    std::string typed;
    // substr(3) drops the "PS-" prefix. The remaining characters are lower-cased and their dashes
    // removed, to show that the prompt normalises the key before using it.
    for (char c : AsciiText::lower(secretKey.substr(3)))
        if (c != '-') typed += c;
    RunResult withKey = command({"list"}, stdinPassword + typed + "\n");
    EXPECT_EQ(withKey.status, 0) << withKey.err;
    EXPECT_EQ(modeOf(keyFile), 0600u);
    // After a key has been accepted once, it is kept, and later commands no longer ask for it.
    EXPECT_EQ(command({"list"}).status, 0);
}

TEST_F(DemoVault, NamesItemsByIdOrWholeTitle) {
    RunResult listed = command({"list"});
    ASSERT_EQ(listed.status, 0);
    for (const char* title :
         {"Welcome to Palisor", "GitHub", "Stripe", "Staging Server", "Home Wi-Fi"})
        EXPECT_NE(listed.out.find("  " + std::string(title) + "\n"), std::string::npos) << title;

    // A second GitHub login makes the title ambiguous.
    std::string other = home.path() + "/other.csv";
    // Writes a CSV with one login row titled GitHub.
    std::ofstream(other) << "title,username,password\nGitHub,second-account,pw\n";
    ASSERT_EQ(command({"import", other}).status, 0);
    // Title matching ignores case, so "github" matches both GitHub items. The error lists their
    // ids.
    RunResult ambiguous = command({"trash", "github"});
    EXPECT_EQ(ambiguous.status, 1);
    // rfind with position 0 succeeds only at offset 0, so this checks that the message starts with
    // the text.
    EXPECT_EQ(ambiguous.err.rfind("Several items in the vault are called “github”.", 0), 0u);
    Json payload = exported();
    std::vector<std::string> ids;
    for (const Json& item : payload["items"])
        if (item["title"] == "GitHub") ids.push_back(item["id"]);
    ASSERT_EQ(ids.size(), 2u);
    for (const std::string& id : ids)
        EXPECT_NE(ambiguous.err.find(id), std::string::npos);

    // A partial title matches nothing. The error offers suggestions instead.
    RunResult none = command({"trash", "Git"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("No item in the vault is called “Git”. Did you mean:"),
              std::string::npos);

    std::string lower = AsciiText::lower(ids[0]);
    // Ids are matched regardless of case as well.
    RunResult trashed = command({"trash", lower});
    EXPECT_EQ(trashed.out, "Moved “GitHub” to the trash.\n");
    // Trash resolves titles among active items only. Once one GitHub is trashed, the other is
    // unambiguous.
    EXPECT_EQ(command({"trash", "GitHub"}).status, 0) << "one GitHub is left among active items";
    // Restore resolves titles among trashed items, where both GitHub items now are.
    EXPECT_EQ(command({"restore", "GitHub"}).status, 1) << "now both are in the trash";
    RunResult restored = command({"restore", ids[1]});
    EXPECT_EQ(restored.out, "Restored “GitHub”.\n");
    // The list prints each item as its id, two spaces, then its title.
    EXPECT_NE(command({"list"}).out.find(ids[1] + "  GitHub\n"), std::string::npos);
}

TEST_F(DemoVault, SwitchesAgentAccessAndSettings) {
    RunResult on = command({"agent-access", "staging server", "on"});
    EXPECT_EQ(on.out, "AI agents may now read “Staging Server”.\n");
    Json payload = exported();
    EXPECT_EQ((*itemTitled(payload, "Staging Server"))["agentAccess"], true);
    EXPECT_EQ((*itemTitled(payload, "GitHub"))["agentAccess"], false);
    EXPECT_EQ(command({"agent-access", "Staging Server", "off"}).status, 0);
    // The exported Json is a temporary that lives until the end of this full expression, long
    // enough for the pointer to be dereferenced.
    EXPECT_EQ((*itemTitled(exported(), "Staging Server"))["agentAccess"], false);

    // Settings are printed one per line as a name, a space and a value, in this fixed order. The
    // autofill.* entries come last.
    EXPECT_EQ(command({"settings"}).out,
              "autoLockMinutes 10\nclipboardClearSeconds 90\ntravelMode false\n"
              "vuvovidoriOnline true\nlockOnSleep true\nautofill.generate true\n"
              "autofill.inlineMenu true\nautofill.offerSave true\nautofill.oneTimeCodes true\n");
    EXPECT_EQ(command({"settings", "autoLockMinutes", "1"}).out, "autoLockMinutes is now 1.\n");
    // "off" is accepted for a boolean setting and stored as false.
    EXPECT_EQ(command({"settings", "vuvovidoriOnline", "off"}).out,
              "vuvovidoriOnline is now false.\n");
    Json settings = exported()["settings"];
    EXPECT_EQ(settings["autoLockMinutes"], 1);
    EXPECT_EQ(settings["vuvovidoriOnline"], false);

    // The extension's switches are the app's, kept beside the vault without a password.
    RunResult off = palisor(home, {"settings", "autofill.offerSave", "off"});
    EXPECT_EQ(off.out, "autofill.offerSave is now false.\n") << off.err;
    EXPECT_EQ(JsonText::parse(readFile(home.palisorDirectory() + "/autofill.json")),
              Json::parse(R"({"generate": true, "inlineMenu": true, "offerSave": false,
                              "oneTimeCodes": true})"));
    // The settings listing reads the autofill switches back from that file.
    EXPECT_NE(command({"settings"}).out.find("autofill.offerSave false\n"), std::string::npos);

    // Travel mode shows only travel-safe vaults; the Personal vault is one.
    EXPECT_EQ(command({"settings", "travelMode", "true"}).status, 0);
    // Travel mode is on, but Personal is marked travel-safe, so its items still list.
    EXPECT_NE(command({"list"}).out.find("  GitHub\n"), std::string::npos);
}

TEST_F(DemoVault, ExportsArePlainPrivateFilesNeverOverwrittenUnasked) {
    std::string csv = home.path() + "/items.csv";
    RunResult written = command({"export", "--csv", "--out", csv});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(modeOf(csv), 0600u);
    std::string text = readFile(csv);
    // The CSV must begin with exactly this header row.
    EXPECT_EQ(text.rfind("title,url,username,password,otpauth,notes,tags,category\n", 0), 0u);
    EXPECT_NE(text.find("\"Demo-Horse-Battery-42\""), std::string::npos);

    // An existing --out file is refused whatever the format. The next line checks that its content
    // is untouched.
    RunResult refused = command({"export", "--json", "--out", csv});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, csv + " already exists. Add --force to replace it.\n");
    EXPECT_EQ(readFile(csv), text);

    ASSERT_EQ(command({"export", "--json", "--out", csv, "--force"}).status, 0);
    EXPECT_EQ(modeOf(csv), 0600u);
    // The JSON export holds six items.
    EXPECT_EQ(JsonText::parse(readFile(csv))["items"].size(), 6u);

    // An exported CSV imports into another vault, whose own welcome note is
    // the same as the exported one.
    TestHome other;
    initVault(other);
    // The CSV is written again over the JSON export so that it can be imported.
    ASSERT_EQ(command({"export", "--csv", "--out", csv, "--force"}).status, 0);
    RunResult imported = palisor(other, {"import", csv, "--password-stdin"}, stdinPassword);
    // Five rows are added. The welcome-note row equals the new vault's own welcome note, so it is
    // skipped as a duplicate. The category column is reported as not imported.
    EXPECT_EQ(imported.out,
              "Imported 5 items into “Personal”.\n"
              "Not added again: 1 row matches an item already in the vault (same category, "
              "title, address, user name and password).\n"
              "Not imported: the column “category”.\n");
    RunResult missing =
        palisor(other, {"import", csv + ".gone", "--password-stdin"}, stdinPassword);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(csv + ".gone"), std::string::npos);
}

TEST_F(DemoVault, SharedItemIsReceivedAsANewItem) {
    std::string file = home.path() + "/github.share";
    RunResult shared = command({"share", "GitHub", "--out", file, "--expires-in", "7"});
    ASSERT_EQ(shared.status, 0) << shared.err;
    EXPECT_EQ(modeOf(file), 0600u);
    std::size_t at = shared.out.find("Passphrase: ");
    ASSERT_NE(at, std::string::npos);
    // The offset 12 is the length of "Passphrase: ". The passphrase runs from there to the end of
    // that line.
    std::string passphrase = shared.out.substr(at + 12, shared.out.find('\n', at) - at - 12);

    // The first answer line unlocks the vault, and the second is taken as the share passphrase.
    RunResult wrong = command({"receive", file}, stdinPassword + "not-the-passphrase\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err,
              "Wrong passphrase for the share " + file + " (or the share was altered).\n");

    TestHome friendHome;
    initVault(friendHome);
    // A separate home with its own vault shows that the share file alone carries the item.
    RunResult received = palisor(friendHome, {"receive", file, "--password-stdin"},
                                 stdinPassword + passphrase + "\n");
    ASSERT_EQ(received.status, 0) << received.err;
    EXPECT_EQ(received.out.rfind("Added “GitHub” to “Personal” as ", 0), 0u);

    // Received twice into the sender's own vault: each copy gets an id of its own.
    ASSERT_EQ(command({"receive", file}, stdinPassword + passphrase + "\n").status, 0);
    std::vector<std::string> ids;
    Json payload = exported();
    // Both the original GitHub and the received copy are collected. Neither grants agent access.
    for (const Json& item : payload["items"]) {
        if (item["title"] != "GitHub") continue;
        ids.push_back(item["id"]);
        EXPECT_EQ(item["agentAccess"], false);
    }
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
}

TEST_F(DemoVault, PasswdStrengthenAndRenameRewriteTheHeader) {
    std::string salt = header(home)["kdf"]["salt"];
    // passwd reads the current password, then the new one.
    RunResult changed = command({"passwd"}, stdinPassword + "new secret\n");
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(command({"list"}).status, 1);
    EXPECT_EQ(command({"list"}, "new secret\n").status, 0);
    // Changing the password draws a new KDF salt, so the header salt differs.
    EXPECT_NE(header(home)["kdf"]["salt"], salt);

    // Strengthening raises the KDF iteration count stored in the header, under the new password.
    RunResult strengthened = command({"strengthen", "--iterations", "1500"}, "new secret\n");
    ASSERT_EQ(strengthened.status, 0) << strengthened.err;
    EXPECT_EQ(header(home)["kdf"]["iterations"], 1500);

    // Renaming changes the header name and leaves the vault unlockable.
    ASSERT_EQ(command({"rename", "Home"}, "new secret\n").status, 0);
    EXPECT_EQ(header(home)["name"], "Home");
    EXPECT_EQ(command({"list"}, "new secret\n").status, 0);
}

// A stand-in for the breach corpus's range API on a loopback port: answers
// every request with one body and counts the requests.
class RangeServer {
  public:
    // The members are constructed in declaration order, so io_ exists before acceptor_ uses it.
    // Port 0 lets the system pick a free loopback port, and base() reads that port back. The
    // thread serves one connection at a time until stopping_ is set.
    explicit RangeServer(std::string body) : body_(std::move(body)), acceptor_(io_) {
        using asio::ip::tcp;
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        acceptor_.listen();
        thread_ = std::thread([this] {
            for (;;) {
                tcp::socket socket(io_);
                std::error_code error;
                acceptor_.accept(socket, error);
                // The destructor sets stopping_ and then connects, so the blocked accept returns
                // and the thread exits instead of serving that connection.
                if (error || stopping_) return;
                std::string request;
                // Reads up to the end of the request headers. A read error is not checked, and a
                // reply is still sent.
                asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n", error);
                ++requests;
                std::string reply =
                    "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                    "\r\nConnection: close\r\n\r\n" + body_;
                asio::write(socket, asio::buffer(reply), error);
            }
        });
    }
    // Setting stopping_ before the poke connection matters. If the order were swapped, the thread
    // could serve the poke and then block in accept again, and join would never return.
    ~RangeServer() {
        stopping_ = true;
        asio::io_context io;
        asio::ip::tcp::socket poke(io);
        std::error_code ignored;
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string base() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/range/";
    }
    // The counter is atomic because the server thread increments it while the test thread reads
    // it.
    std::atomic<int> requests{0};

  private:
    std::string body_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

TEST_F(DemoVault, ReportAddsTheBreachCheckOnlyWhenAskedAndAllowed) {
    RunResult offline = command({"report"});
    ASSERT_EQ(offline.status, 0) << offline.err;
    EXPECT_EQ(offline.out.rfind("Score: ", 0), 0u);
    // Even offline, the report lists the items whose sites support two-factor sign-in.
    EXPECT_NE(offline.out.find("twoFactorAvailable  Stripe: dashboard.stripe.com supports"),
              std::string::npos)
        << offline.out;
    EXPECT_EQ(offline.out.find("compromised"), std::string::npos);

    std::string hash = VaultCrypto::sha1Hex("Demo-Horse-Battery-42");
    // The range reply gives the 35-character suffix of the password's SHA-1, after the 5-character
    // prefix, with a count of 1234. It also gives a filler suffix of 35 'A's with a count of 0.
    RangeServer range(hash.substr(5) + ":1234\r\n" + std::string(35, 'A') + ":0\r\n");
    RunResult online = command({"report", "--online", "--range-api", range.base()});
    ASSERT_EQ(online.status, 0) << online.err;
    EXPECT_NE(online.out.find("compromised         GitHub: Seen 1"), std::string::npos)
        << online.out;
    // At least one range request reached the server, so the check went online.
    EXPECT_GT(range.requests.load(), 0);

    // Turning vuvovidoriOnline off must block the online check even when --online is given.
    ASSERT_EQ(command({"settings", "vuvovidoriOnline", "false"}).status, 0);
    int before = range.requests.load();
    RunResult refused = command({"report", "--online", "--range-api", range.base()});
    EXPECT_NE(refused.out.find("The online breach check is off in this vault's settings"),
              std::string::npos);
    EXPECT_EQ(refused.out.find("compromised"), std::string::npos);
    // No request reached the server while the setting was off.
    EXPECT_EQ(range.requests.load(), before);
}

TEST_F(DemoVault, ChangesWaitForTheVaultLock) {
    // The test opens the existing lock file without O_CREAT and holds an exclusive flock on it, as
    // another Palisor process would.
    std::string lockPath = home.palisorDirectory() + "/.Main.vault.lock";
    int fd = ::open(lockPath.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    Process trash(home, PALISOR_BINARY, {"trash", "Home Wi-Fi", "--password-stdin"});
    trash.send(testPassword);
    // Unlocking needs no lock; the change does, so the command waits for it.
    EXPECT_FALSE(trash.waitFor("Moved", false, 0, std::chrono::seconds(1)));
    EXPECT_TRUE(trash.running());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // Once the lock is released, the command finishes and succeeds.
    EXPECT_EQ(trash.wait(), 0);
    EXPECT_EQ(trash.out(), "Moved “Home Wi-Fi” to the trash.\n");
}

TEST(FarDates, AVaultDatedFromTheYearOneTo9999IsReportedAndSavedBackAsItWasWritten) {
    TestHome home;
    const std::string secretKey = initVault(home);
    // The vault as another program writes it: passports that never expire
    // and that expired long ago, dates from the first second of the year 0001
    // to the last of 9999.
    VaultFile file = VaultFile::fromJson(header(home));
    // The vault key is derived the same way the program does it, so the test can seal its own
    // payload into the file.
    const std::string kek = VaultCrypto::deriveKEK(testPassword, secretKey, file.kdf, file.vaultId);
    const std::string vaultKey = VaultCrypto::open(file.wrappedKey, kek, file.vaultId);
    // The id of the Personal vault inside the payload, separate from the file's vaultId.
    const std::string vaultId = "0A1B2C3D-0000-4000-8000-00000000000A";
    // Builds a passport item as compact JSON with its keys in sorted order. n becomes the last
    // digit of both the field id and the item id, so "1" and "2" give distinct ids.
    auto passport = [&](const std::string& n, const std::string& title, const std::string& expiry) {
        return R"({"agentAccess":false,"category":"passport","createdAt":"0001-01-01T00:00:00Z",)"
               R"("favorite":false,"fields":[{"id":"0A1B2C3D-0000-4000-8000-00000000010)" +
               n + R"(","kind":"date","label":"Expires","value":")" + expiry +
               R"("}],"history":[],"id":"0A1B2C3D-0000-4000-8000-00000000000)" + n +
               R"(","lastUsedAt":"1600-01-01T00:00:00Z","notes":"","tags":[],"title":")" + title +
               R"(","updatedAt":"9999-12-31T23:59:59Z","urls":[],"vaultId":")" + vaultId + R"("})";
    };
    const std::string never = passport("1", "Never", "9999-12-31");
    const std::string old = passport("2", "Old", "1600-01-01");
    const std::string payload = R"({"items":[)" + never + "," + old +
                                R"(],"settings":{},"vaults":[{"id":")" + vaultId +
                                R"(","name":"Personal","symbol":"house","travelSafe":true}]})";
    // Only the encrypted data is replaced. The KDF and the wrapped key stay as init wrote them.
    file.data = VaultCrypto::seal(payload, vaultKey, file.vaultId);
    Json written = file.toJson();
    // The header date is set to the last second of 9999 as well.
    written["updatedAt"] = "9999-12-31T23:59:59Z";
    std::ofstream(home.vaultPath(), std::ios::binary | std::ios::trunc)
        << JsonText::compact(written);

    RunResult report = palisor(home, {"report", "--password-stdin"}, stdinPassword);
    ASSERT_EQ(report.status, 0) << report.err;
    // An expiry in 1600 is reported as expired, with the date written out in words.
    EXPECT_NE(report.out.find("expired             Old: Expires Jan 1, 1600\n"), std::string::npos)
        << report.out;
    // An expiry in 9999 is not reported.
    EXPECT_EQ(report.out.find("Never"), std::string::npos) << report.out;

    // A change to one item saves the other as it was written, byte for byte.
    RunResult on =
        palisor(home, {"agent-access", "Never", "on", "--password-stdin"}, stdinPassword);
    ASSERT_EQ(on.status, 0) << on.err;
    const VaultFile saved = VaultFile::fromJson(header(home));
    const std::string text = VaultCrypto::open(saved.data, vaultKey, saved.vaultId);
    // The untouched "Old" item must reappear in the re-saved payload byte for byte.
    EXPECT_NE(text.find(old), std::string::npos) << text;
    const Json items = JsonText::parse(text)["items"];
    ASSERT_EQ(items.size(), 2u);
    // items[0] is "Never", the item that was changed. Its far dates survive the save unchanged,
    // and only agentAccess flips.
    EXPECT_EQ(items[0]["createdAt"], "0001-01-01T00:00:00Z");
    EXPECT_EQ(items[0]["lastUsedAt"], "1600-01-01T00:00:00Z");
    EXPECT_EQ(items[0]["agentAccess"], true);
}

}  // namespace
