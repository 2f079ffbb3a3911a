// palisor import, share and receive against real files in every shape a user
// may hand them: other encodings, other programs' layouts, palisor's own JSON
// export, damaged shares; and what palisor says of files it cannot read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HostHarness.h"
#include "core/common/Json.h"
#include "core/crypto/VaultCrypto.h"
#include "core/vault/VaultStore.h"
#include "core/vault/VaultText.h"
#include "tests/support/Utf16Bytes.h"

namespace {

// Every command gets the master password as its only line of standard input, because command()
// adds --password-stdin; tests that need more answers append lines after it.
const std::string answers = testPassword + "\n";

// Reads the whole file as raw bytes, so a vault file can be compared byte for byte before and
// after a command. A file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream truncates the file and closes it at the end of the statement, so the bytes
// are on disk before the next command runs.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets its own TestHome, and SetUp creates its default vault before the test body runs,
// so every command finds an existing vault to open.
class ImportCommand : public ::testing::Test {
  protected:
    void SetUp() override { initVault(home); }
    // Takes `args` by value so it can append --password-stdin without changing the caller's list;
    // `input` must begin with the master password line.
    RunResult command(std::vector<std::string> args, const std::string& input = answers) {
        args.push_back("--password-stdin");
        return palisor(home, args, input);
    }
    // Writes `bytes` to a file of the home and imports it.
    RunResult import(const std::string& name, const std::string& bytes,
                     std::vector<std::string> extra = {}) {
        // The file goes into the test's own home, so error messages name a path the test can
        // rebuild as home.path() + "/" + name.
        std::string path = home.path() + "/" + name;
        writeFile(path, bytes);
        std::vector<std::string> args{"import", path};
        args.insert(args.end(), extra.begin(), extra.end());
        return command(args);
    }
    // Reads back the vault's contents through the JSON export rather than the vault file. A failed
    // export is reported as a test failure but still parsed.
    Json exported() {
        RunResult result = command({"export", "--json"});
        EXPECT_EQ(result.status, 0) << result.err;
        return JsonText::parse(result.out);
    }
    // Looks in the first item with this title and returns the first field labelled "password".
    // Returning a marker that contains the title makes a missing item show up plainly in the
    // failure message.
    std::string passwordOf(const Json& payload, const std::string& title) {
        for (const Json& item : payload["items"])
            if (item["title"] == title)
                for (const Json& field : item["fields"])
                    if (field["label"] == "password") return field["value"];
        return "(no item " + title + ")";
    }

    TestHome home;
};

TEST_F(ImportCommand, KeepsThePasswordOfEveryEncodingCharacterForCharacter) {
    // Two-byte and three-byte UTF-8 characters, so a decoder that cuts or mangles multibyte
    // sequences changes the result.
    const std::string password = "P\u00E4ssw\u00F6rd\u20AC";  // Pässwörd€
    // Each case imports a one-row file whose title names the case. The expected password is
    // compared after a single export that covers all cases.
    const struct {
        const char* title;
        std::string bytes;
        std::vector<std::string> options;
        std::string password;
    } cases[] = {
        {"Utf8", "title,password\nUtf8," + password + "\n", {}, password},
        {"Utf8Bom", "\xEF\xBB\xBFtitle,password\r\nUtf8Bom," + password + "\r\n", {}, password},
        {"Utf16LE",
         Utf16Bytes::withByteOrderMark(u"title,password\r\nUtf16LE,P\u00E4ssw\u00F6rd\u20AC\r\n",
                                       true),
         {},
         password},
        {"Utf16BE",
         Utf16Bytes::withByteOrderMark(u"title,password\nUtf16BE,P\u00E4ssw\u00F6rd\u20AC\n",
                                       false),
         {},
         password},
        {"Windows1252",
         "title,password\nWindows1252,P\xE4ssw\xF6rd\x80\n",
         {"--encoding", "windows-1252"},
         password},
        {"Latin1",
         "title,password\nLatin1,P\xE4ssw\xF6rd\xA4\n",
         {"--encoding=iso-8859-1"},
         "P\u00E4ssw\u00F6rd\u00A4"},
        {"Latin9",
         "title,password\nLatin9,P\xE4ssw\xF6rd\xA4\n",
         {"--encoding", "ISO-8859-15"},
         password},
    };
    for (const auto& c : cases) {
        RunResult result = import(std::string(c.title) + ".csv", c.bytes, c.options);
        EXPECT_EQ(result.status, 0) << c.title << ": " << result.err;
        // Every case lands in the default vault "Personal" as one new item. Duplicates are never
        // at issue because each case has a different title.
        EXPECT_EQ(result.out, "Imported 1 item into “Personal”.\n") << c.title;
    }
    Json payload = exported();
    for (const auto& c : cases)
        EXPECT_EQ(passwordOf(payload, c.title), c.password) << c.title;
}

TEST_F(ImportCommand, RefusesWhatItCannotReadWithOneLineImportingNothing) {
    const std::string dir = home.path() + "/";
    // The list of column names that Palisor reads, which every header-related error ends with.
    const std::string known =
        "Palisor reads the columns title, name, account, item name, url, website, login_uri, "
        "urls, web site, login url, username, user, login_username, login, email, user name, "
        "password, login_password, pass, notes, note, extra, comments, otpauth, login_totp, "
        "totp, one-time password, onetimepassword, tags, folder, grouping.";
    std::string random;
    for (int i = 0; i < 256; ++i)
        random += char((i * 167 + 13) & 0xFF);
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> options;
        int status;
        std::string error;  // after "Cannot import <path>: ", or the whole line
    } cases[] = {
        {"latin1.csv",
         "title,password\r\nMail,ok\r\nBank,p\xE4ss\n",
         {},
         1,
         "line 3 holds the byte 0xE4, which is not UTF-8. If the file is in another encoding, "
         "name it with --encoding NAME (for example windows-1252, iso-8859-1 or iso-8859-15)."},
        {"random.bin",
         random,
         {},
         1,
         "line 1 holds the byte 0xB4, which is not UTF-8. If the file is in another encoding, "
         "name it with --encoding NAME (for example windows-1252, iso-8859-1 or iso-8859-15)."},
        {"ascii.csv",
         "title\nA\xE4\n",
         {"--encoding", "us-ascii"},
         1,
         "line 2 holds bytes (0xE4) that are not us-ascii text."},
        {"empty.csv", "", {}, 1, "it has no header line and no rows. " + known},
        {"header.csv",
         "title,username,password\n",
         {},
         1,
         "it has the header “title”, “username”, “password” and no rows. " + known},
        {"semicolons.csv",
         "title;username;password\nA;b;c\n",
         {},
         1,
         "it has the header “title;username;password”, and no column Palisor reads (its "
         "columns seem to be separated by “;”; Palisor reads comma-separated files). " +
             known},
        {"unknown.csv",
         "Site,Login Name,Secret\nA,b,c\n",
         {},
         1,
         "it has the header “Site”, “Login Name”, “Secret”, and no column Palisor reads. " + known},
        {"broken.json", "{\n  \"items\": [\n    {,\n", {}, 1, "it is not valid JSON (line 3)."},
        {"other.json",
         "{\"encrypted\": false, \"folders\": [], \"items\": []}",
         {},
         1,
         "it is JSON, but not a Palisor export: it lacks the lists “vaults” and “items”."},
        {"empty.json",
         "{\"vaults\": [], \"items\": [], \"settings\": {}}",
         {},
         1,
         "the export holds no items."},
        {"any.csv",
         "title\n",
         {"--encoding", "klingon"},
         2,
         "palisor import: unknown encoding “klingon”"},
    };
    // The vault is snapshotted once, and every refused file, the missing path and the directory
    // must all leave it byte-for-byte the same.
    const std::string vaultBefore = readFile(home.vaultPath());
    for (const auto& c : cases) {
        RunResult result = import(c.name, c.bytes, c.options);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        // Status 1 cases must match the whole message. The usage error (status 2) is checked only
        // as a prefix, via rfind at position 0, so any text after it is not pinned down.
        if (c.status == 1)
            EXPECT_EQ(result.err, "Cannot import " + dir + c.name + ": " + c.error + "\n");
        else
            EXPECT_EQ(result.err.rfind(c.error, 0), 0u) << result.err;
        // Whatever the failure, standard error must hold exactly one line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    RunResult missing = command({"import", dir + "missing.csv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Cannot read " + dir + "missing.csv: no such file or directory.\n");
    // Passing the home directory itself checks the read error for a directory. Its status is not
    // checked here, only its message.
    RunResult directory = command({"import", dir});
    EXPECT_EQ(directory.err, "Cannot read " + dir + ": is a directory.\n");
    EXPECT_EQ(readFile(home.vaultPath()), vaultBefore);
}

TEST_F(ImportCommand, SaysWhatCameInAndWhatDidNotAndNeverDoublesItems) {
    const std::string csv =
        "folder,name,login_uri,login_username,login_password,fields,reprompt\n"
        "Work,Mail,https://mail.test,ann,pw1,PIN: 1,0\n"
        "Work,Bank,https://bank.test,ann,\"pw\n2\",,0\n"
        "Work,Title only,,,,,0\n"
        "Home,Forum,https://forum.test,bob,pw3,,0\n"
        ",,,,,,0\n";
    RunResult first = import("bitwarden.csv", csv);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out,
              "Imported 3 items into “Personal”.\n"
              "Skipped 2 rows with no user name, password or notes: lines 5 and 7.\n"
              "Not imported: the columns “fields”, “reprompt”.\n");

    // The same file again, with one password changed since.
    std::string changed = csv;
    // Only Forum's password changes. On the second import Mail and Bank match existing items,
    // while Forum counts as new because its password is part of the match.
    changed.replace(changed.find("pw3"), 3, "pw4");
    RunResult second = import("bitwarden.csv", changed);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out,
              "Imported 1 item into “Personal”.\n"
              "Not added again: 2 rows match items already in the vault (same category, title, "
              "address, user name and password).\n"
              "Skipped 2 rows with no user name, password or notes: lines 5 and 7.\n"
              "Not imported: the columns “fields”, “reprompt”.\n");
    // Mail must appear exactly once after two imports, and Bank's password keeps its embedded
    // newline through CSV quoting.
    Json payload = exported();
    EXPECT_EQ(std::count_if(payload["items"].begin(), payload["items"].end(),
                            [](const Json& item) { return item["title"] == "Mail"; }),
              1);
    EXPECT_EQ(passwordOf(payload, "Bank"), "pw\n2");

    // A trashed copy does not count: the row comes back as an active item.
    ASSERT_EQ(command({"trash", "Mail"}).status, 0);
    // The same title, address, user name and password as the now-trashed Mail still import as a
    // new item.
    EXPECT_EQ(
        import("mail.csv", "title,url,username,password\nMail,https://mail.test,ann,pw1\n").out,
        "Imported 1 item into “Personal”.\n");
}

TEST_F(ImportCommand, RestoresItsOwnJsonExportAsItWas) {
    // A second, separate home holds the source vault, so the restore target starts with only its
    // own starter items.
    TestHome source;
    initVault(source);
    auto inSource = [&](std::vector<std::string> args) {
        args.push_back("--password-stdin");
        return palisor(source, args, answers);
    };
    // The demo items, one item with agent access turned on and one trashed item give the export
    // the kinds of state the restore must bring back.
    ASSERT_EQ(inSource({"import", PALISOR_DEMO_ITEMS}).status, 0);
    ASSERT_EQ(inSource({"agent-access", "Staging Server", "on"}).status, 0);
    ASSERT_EQ(inSource({"trash", "Home Wi-Fi"}).status, 0);
    RunResult sourceExport = inSource({"export", "--json"});
    ASSERT_EQ(sourceExport.status, 0) << sourceExport.err;
    // A favourite and a version in the history, which no command here makes.
    Json backup = JsonText::parse(sourceExport.out);
    for (Json& item : backup["items"]) {
        if (item["title"] != "GitHub") continue;
        item["favorite"] = true;
        // Replaces any history with one older version that carries the item's current fields.
        item["history"] = Json::array({{{"fields", item["fields"]},
                                        {"notes", "older notes"},
                                        {"savedAt", "2020-01-02T03:04:05Z"},
                                        {"title", "GitHub (old)"}}});
    }
    const std::string file = home.path() + "/backup.json";
    writeFile(file, JsonText::pretty(backup));

    RunResult restored = command({"import", file});
    ASSERT_EQ(restored.status, 0) << restored.err;
    // The six exported items come back, including the trashed one, and the export's vault is added
    // beside the home's own "Personal".
    EXPECT_EQ(restored.out,
              "Restored 6 items of the export (1 in the trash).\n"
              "Added its vault “Personal”.\n");

    // Every item of the backup is back as it was, beside the vault's own
    // starter items.
    Json after = exported();
    std::size_t found = 0;
    for (const Json& item : backup["items"]) {
        // Whole-item JSON equality, so every field must round-trip unchanged: id, favourite flag,
        // history, trash state and agent access.
        auto same = std::find(after["items"].begin(), after["items"].end(), item);
        EXPECT_NE(same, after["items"].end()) << item["title"];
        found += same != after["items"].end();
    }
    EXPECT_EQ(found, 6u);
    // 6 restored items plus the 2 starter items. Anything else would mean an item was merged or
    // duplicated.
    EXPECT_EQ(after["items"].size(), 6u + 2u);
    EXPECT_EQ(after["vaults"].size(), 2u);
    // The restored vault follows the home's own vault, at index 1, and equals the exported one in
    // every field.
    EXPECT_EQ(after["vaults"][1], backup["vaults"][0]);

    // Restoring the same file again is refused item by item because ids already exist, and it must
    // not change any item.
    RunResult again = command({"import", file});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out,
              "Restored 0 items of the export.\n"
              "Not restored: 6 items whose id is already in the vault.\n");
    EXPECT_EQ(exported()["items"], after["items"]);
}

TEST_F(ImportCommand, ShareAndReceiveSpeakOfTheShare) {
    ASSERT_EQ(command({"import", PALISOR_DEMO_ITEMS}).status, 0);
    const std::string file = home.path() + "/github.share";
    RunResult shared = command({"share", "GitHub", "--out", file});
    ASSERT_EQ(shared.status, 0) << shared.err;
    // 12 is the length of "Passphrase: ". The substring runs from just after that label up to the
    // end of its line.
    std::size_t at = shared.out.find("Passphrase: ");
    ASSERT_NE(at, std::string::npos);
    const std::string passphrase = shared.out.substr(at + 12, shared.out.find('\n', at) - at - 12);
    const Json share = JsonText::parse(readFile(file));

    // Each damaged file starts from a copy of the real share, so every case differs from a valid
    // share in exactly one part.
    auto damaged = [&](const std::function<void(Json&)>& change) {
        Json copy = share;
        change(copy);
        return JsonText::compact(copy);
    };
    // A leading space, because the message follows the file path directly.
    const std::string notShare = " is not a Palisor share: ";
    const struct {
        const char* name;
        std::string bytes;
        std::string passphrase;
        std::string error;  // after the path, or the whole line when it starts with "Wrong"
    } cases[] = {
        {"wrong-passphrase", readFile(file), "not-the-passphrase",
         "Wrong passphrase for the share " + home.path() +
             "/wrong-passphrase (or the share was altered)."},
        {"not-json", "PK\x03\x04 zipped", passphrase,
         notShare + "it is not JSON with the format, kdf and box of one, or one of them is "
                    "damaged."},
        {"no-box", damaged([](Json& j) { j.erase("box"); }), passphrase,
         notShare + "it is not JSON with the format, kdf and box of one, or one of them is "
                    "damaged."},
        {"bad-salt", damaged([](Json& j) { j["kdf"]["salt"] = "***"; }), passphrase,
         notShare + "its salt is not base-64."},
        {"no-iterations", damaged([](Json& j) { j["kdf"]["iterations"] = 0; }), passphrase,
         notShare + "its iteration count is out of range."},
        {"short-box", damaged([](Json& j) { j["box"]["ct"] = "AAAA"; }), passphrase,
         notShare + "its sealed item is cut short or not base-64."},
    };
    const std::string vaultBefore = readFile(home.vaultPath());
    for (const auto& c : cases) {
        const std::string path = home.path() + "/" + c.name;
        writeFile(path, c.bytes);
        // The first input line opens the vault and the second is the share passphrase.
        RunResult result = command({"receive", path}, answers + c.passphrase + "\n");
        EXPECT_EQ(result.status, 1) << c.name;
        // A wrong passphrase names the share inside its own sentence, so that case carries the
        // whole expected line. Every other case expects the file path followed by the message.
        EXPECT_EQ(result.err, (c.error.rfind("Wrong", 0) == 0 ? c.error : path + c.error) + "\n");
    }
    // None of the failed receives may change the vault file.
    EXPECT_EQ(readFile(home.vaultPath()), vaultBefore);

    // Files that cannot be written are named with the system's reason.
    const std::string nowhere = home.path() + "/no/such/dir/out";
    // Each output path sits in directories that do not exist, so opening it for writing fails with
    // the system's "no such file or directory".
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"share", "GitHub", "--out", nowhere},
          std::vector<std::string>{"export", "--csv", "--out", nowhere},
          std::vector<std::string>{"export", "--json", "--out", nowhere, "--force"}}) {
        RunResult result = command(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "Cannot write " + nowhere + ": no such file or directory.\n");
    }
}

// Uses no fixture, because the vault file is rewritten by hand before any command runs.
TEST(PalisorMessages, AVaultWithContentsOfAnotherFormNamesTheVault) {
    TestHome home;
    const std::string secretKey = initVault(home);
    // Sealed with the vault's own key, as another program might write it: an
    // item of a category Palisor does not know.
    VaultFile file = VaultStore::readHeader(home.vaultPath());
    // Unwraps the real vault key from the stored header with the test password and the Secret Key
    // that initVault returned, so the forged contents decrypt correctly. What fails is the parsing
    // of the contents, not the decryption.
    const std::string kek = VaultCrypto::deriveKEK(testPassword, secretKey, file.kdf, file.vaultId);
    const std::string vaultKey = VaultCrypto::open(file.wrappedKey, kek, file.vaultId);
    // Valid JSON with the expected top-level keys. Only the item's unknown category sets it apart
    // from what Palisor writes. The vault id string also serves as the item's id.
    const std::string contents = "{\"items\":[{\"id\":\"" + file.vaultId + "\",\"vaultId\":\"" +
                                 file.vaultId +
                                 "\",\"category\":\"spaceship\"}],\"settings\":{},\"vaults\":[]}";
    file.data = VaultCrypto::seal(contents, vaultKey, file.vaultId);
    writeFile(home.vaultPath(), VaultText::writeFile(file));

    // Opening succeeds but listing fails with status 1. The message must name the vault path and
    // the contents' form, not a wrong password.
    RunResult listed = palisor(home, {"list", "--password-stdin"}, answers);
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "The vault " + home.vaultPath() +
                              " opened, but its contents cannot be read: an item, vault or "
                              "setting in it is not in the form Palisor writes.\n");
}

}  // namespace
