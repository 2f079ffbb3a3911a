/*
 * Checks the vault file on disk: its compact, key-sorted JSON layout, the sizes of its stored
 * values and its permissions, the error kind and message each malformed or tampered file gives on
 * unlock, reading the header without secrets, and how a decrypted payload is parsed. The fixture
 * helpers read and write files through the real file system and rebuild the vault key from the
 * fixture's password and secret key. This lets a case reseal chosen plaintext under the file's own
 * key. Each test first calls create() to write a fresh vault at url, then alters the file and
 * unlocks it again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/common/AsciiText.h"
#include "core/common/FileSystem.h"
#include "core/common/Uuid.h"
#include "core/vault/VaultFile.h"
#include "tests/vault/VaultTestSupport.h"

using namespace vaulttest;

namespace {

struct VaultFileTest : StoreFixture {
    // Parses the whole file so a test can change one header member at a time and write the result
    // back with writeText.
    Json readJson(const std::string& path) {
        return JsonText::parse(FileSystem::real().read(path));
    }
    void writeText(const std::string& path, const std::string& text) {
        // Replaces the contents of path in one step with any text, including text that is not a
        // vault at all.
        FileSystem::real().writeAtomically(path, text);
    }
    // The vault key of the file at url, found the way unlock finds it.
    std::string vaultKeyOf(const VaultFile& file) {
        // The vault id goes into both the derivation and the opening, so the key found is tied to
        // that file's id as well as to the secrets.
        std::string kek = VaultCrypto::deriveKEK(password, secretKey, file.kdf, file.vaultId);
        return VaultCrypto::open(file.wrappedKey, kek, file.vaultId);
    }
};

}  // namespace

TEST_F(VaultFileTest, WrittenFileIsSortedCompactJsonWithMode0600InA0700Directory) {
    // Both directories are missing, so create has to make them; their modes are checked further
    // down.
    url = dir.file("new/deeper/Main.vault");
    auto store = create();
    std::string text = FileSystem::real().read(url);
    // Serialising the parsed text in compact form gives back the same bytes only if keys are
    // already sorted and there is no white space.
    EXPECT_EQ(JsonText::compact(JsonText::parse(text)),
              text);  // sorted at every level, no white space
    std::size_t last = 0;
    // The keys are listed in the order they must appear, which is alphabetical.
    for (const char* key :
         {"\"data\":{\"ct\":\"", "\"format\":\"palisor/1\"", "\"kdf\":{\"alg\":\"pbkdf2-sha256\"",
          "\"name\":\"Main\"", "\"updatedAt\":\"2026-01-01T00:00:00Z\"", "\"vaultId\":\"",
          "\"wrappedKey\":{\"ct\":\""}) {
        std::size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        // Each key must start after the previous one. The first only has to lie past offset 0,
        // which holds because the text opens with a brace.
        EXPECT_GT(at, last == 0 ? 0 : last) << key;
        last = at;
    }
    VaultFile header = VaultStore::readHeader(url);
    // The vault id is kept as a 36-character lower-case UUID text. The re-cased id case in the
    // next test shows that unlock depends on this exact text.
    EXPECT_EQ(header.vaultId, AsciiText::lower(header.vaultId));
    EXPECT_EQ(header.vaultId.size(), 36u);
    EXPECT_EQ(header.kdf.iterations, iterations);
    EXPECT_EQ(VaultCrypto::base64Decode(header.kdf.salt)->size(), 32u);
    EXPECT_EQ(header.data.iv.size(), 16u);
    // The wrapped key's ciphertext is 16 bytes longer than the 32-byte key it carries.
    EXPECT_EQ(VaultCrypto::base64Decode(header.wrappedKey.ct)->size(), 32u + 16u);

    struct stat st;
    ASSERT_EQ(stat(url.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const std::string& made : {dir.file("new"), dir.file("new/deeper")}) {
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    // Only the vault remains in its directory, so the write left no temporary file behind.
    EXPECT_EQ(FileSystem::real().list(dir.file("new/deeper")),
              std::vector<std::string>{"Main.vault"});
}

// Each case writes one broken text over url and unlocks with the correct secrets. The kind shows
// which stage refuses it: reading and checking the JSON (badFormat), the iteration range (crypto),
// or opening the sealed parts (wrongPassword).
TEST_F(VaultFileTest, BadFilesGiveTheirErrorsNeverACrash) {
    create();
    const Json good = readJson(url);
    std::string otherUrl = dir.file("Other.vault");
    // A second vault made with the same secrets but with its own vault id and key. Its data and
    // wrapped key are well formed yet belong to another file.
    VaultStore::create(otherUrl, "Other", password, secretKey, iterations, clock);
    const Json other = readJson(otherUrl);

    // Starts from a copy of good, so every case differs from a valid file in exactly one place.
    auto without = [&](const char* key) {
        Json j = good;
        j.erase(key);
        return j.dump();
    };
    // A JSON pointer lets a case replace a nested member such as /kdf/iterations while leaving the
    // rest intact.
    auto with = [&](const Json::json_pointer& at, Json value) {
        Json j = good;
        j[at] = std::move(value);
        return j.dump();
    };
    using P = Json::json_pointer;
    struct Case {
        const char* what;
        std::string text;
        VaultError::Kind kind;
        std::string message;  // empty: not checked
    };
    // A text that does not parse, lacks a required member or holds one of the wrong type always
    // gets this one generic message.
    const std::string unreadable = "This is not a Palisor vault (unreadable JSON).";
    const std::string ciphertext = "This is not a Palisor vault (ciphertext).";
    // The format text is compared case-sensitively and by version, and its value is repeated in
    // the message. A salt that is not base-64 is named. A bad wrapped-key iv, or data shorter than
    // 16 bytes, is reported as ciphertext. Counts of 0 and 4294967296 fall outside 1 to 4294967295
    // and are crypto errors. An edited or re-cased vaultId, or data or a wrapped key taken from
    // the other file, gets through parsing and is refused only as wrongPassword.
    const Case cases[] = {
        {"empty file", "", VaultError::Kind::badFormat, unreadable},
        {"not JSON", "{\"format\":", VaultError::Kind::badFormat, unreadable},
        {"an array", "[1,2]", VaultError::Kind::badFormat, unreadable},
        {"missing updatedAt", without("updatedAt"), VaultError::Kind::badFormat, unreadable},
        {"missing wrappedKey", without("wrappedKey"), VaultError::Kind::badFormat, unreadable},
        {"missing salt", with(P("/kdf"), Json{{"alg", "x"}, {"iterations", 1}}),
         VaultError::Kind::badFormat, unreadable},
        {"count as text", with(P("/kdf/iterations"), "2"), VaultError::Kind::badFormat, unreadable},
        {"fractional count", with(P("/kdf/iterations"), 2.5), VaultError::Kind::badFormat,
         unreadable},
        {"name a number", with(P("/name"), 7), VaultError::Kind::badFormat, unreadable},
        {"date not ISO", with(P("/updatedAt"), "yesterday"), VaultError::Kind::badFormat,
         unreadable},
        {"null data", with(P("/data"), nullptr), VaultError::Kind::badFormat, unreadable},
        {"format case", with(P("/format"), "Palisor/1"), VaultError::Kind::badFormat,
         "This is not a Palisor vault (Palisor/1)."},
        {"format version", with(P("/format"), "palisor/2"), VaultError::Kind::badFormat,
         "This is not a Palisor vault (palisor/2)."},
        {"salt not base-64", with(P("/kdf/salt"), "***"), VaultError::Kind::badFormat,
         "This is not a Palisor vault (salt)."},
        {"count zero", with(P("/kdf/iterations"), 0), VaultError::Kind::crypto, ""},
        {"count too big", with(P("/kdf/iterations"), 4294967296LL), VaultError::Kind::crypto, ""},
        {"wrapped key not base-64", with(P("/wrappedKey/iv"), "?"), VaultError::Kind::badFormat,
         ciphertext},
        {"data too short", with(P("/data/ct"), VaultCrypto::base64Encode(std::string(15, 'x'))),
         VaultError::Kind::badFormat, ciphertext},
        {"edited vaultId", with(P("/vaultId"), Uuid::makeLower()), VaultError::Kind::wrongPassword,
         ""},
        {"vaultId re-cased",
         with(P("/vaultId"), Uuid::parse(good["vaultId"].get<std::string>()).value()),
         VaultError::Kind::wrongPassword, ""},
        {"data of another file", with(P("/data"), other["data"]), VaultError::Kind::wrongPassword,
         ""},
        {"wrapped key of another file", with(P("/wrappedKey"), other["wrappedKey"]),
         VaultError::Kind::wrongPassword, ""},
    };
    for (const Case& c : cases) {
        writeText(url, c.text);
        std::string message;
        // The store that unlock would return is discarded; only the kind and the text of the error
        // it throws are compared.
        EXPECT_EQ(errorKind([&] { unlock(); }, &message), c.kind) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.what;
        }
    }
}

// The header carries name, format and updatedAt in the clear, so readHeader needs no password or
// secret key.
TEST_F(VaultFileTest, ReadHeaderNeedsNoSecretAndReportsUnreadableFiles) {
    create();
    VaultFile header = VaultStore::readHeader(url);
    EXPECT_EQ(header.name, "Main");
    EXPECT_EQ(header.format, "palisor/1");
    EXPECT_EQ(header.updatedAt, fixedStart());

    std::string missing = dir.file("absent.vault");
    std::string message;
    // A missing file is an io error whose message joins the path with the system's error text.
    EXPECT_EQ(errorKind([&] { VaultStore::readHeader(missing); }, &message), VaultError::Kind::io);
    EXPECT_EQ(message, "Could not read " + missing + ": No such file or directory");

    // a header with unknown extra keys is read; the keys are dropped on the next save
    Json extra = readJson(url);
    extra["comment"] = "hello";
    writeText(url, extra.dump());
    auto store = unlock();
    // The save writes the header from the fields it knows, so the unknown key does not survive it.
    store->save();
    EXPECT_FALSE(readJson(url).contains("comment"));
}

// Reseals chosen plaintext with the file's own vault key, so decryption succeeds and only the
// payload decoder is exercised. A payload that does not decode comes out as a nlohmann::json
// exception, not as a VaultError.
TEST_F(VaultFileTest, PayloadThatDoesNotDecodeIsTheParsersError) {
    create();
    VaultFile header = VaultStore::readHeader(url);
    std::string vaultKey = vaultKeyOf(header);
    // The first lacks settings, the second is not JSON, and the third has an item without its
    // required members.
    for (const char* plaintext : {"{\"items\":[],\"vaults\":[]}", "not json",
                                  "{\"items\":[{}],\"settings\":{},\"vaults\":[]}"}) {
        header.data = VaultCrypto::seal(plaintext, vaultKey, header.vaultId);
        writeText(url, header.toJson().dump());
        EXPECT_THROW(unlock(), nlohmann::json::exception) << plaintext;
    }
    // settings and items are lenient inside, but present
    header.data = VaultCrypto::seal(
        "{\"items\":[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"vaultId\":\"0F8FAD5B-D9CB-"
        "469F-A165-"
        "70867728950F\",\"category\":\"login\"}],\"settings\":{},\"vaults\":[],\"future\":1}",
        vaultKey, header.vaultId);
    // The header is rewritten with only the data replaced, so the key material still fits the
    // file.
    writeText(url, header.toJson().dump());
    auto store = unlock();
    ASSERT_EQ(store->payload().items.size(), 1u);
    // The item has only id, vaultId and category. Its missing createdAt becomes fixedStart(), and
    // the unknown top-level key is ignored.
    EXPECT_EQ(store->payload().items[0].createdAt, fixedStart());
    EXPECT_EQ(store->payload().settings, VaultSettings{});
}

// Each factory sets its kind and its what() text. badFormat wraps its detail in a fixed sentence
// and still returns the bare detail from detail().
TEST(VaultErrorText, EveryCaseCarriesItsUserFacingDescription) {
    const std::tuple<VaultError, VaultError::Kind, const char*> cases[] = {
        {VaultError::crypto("Key derivation failed (-1)."), VaultError::Kind::crypto,
         "Key derivation failed (-1)."},
        {VaultError::badFormat("salt"), VaultError::Kind::badFormat,
         "This is not a Palisor vault (salt)."},
        {VaultError::io("You need at least one vault."), VaultError::Kind::io,
         "You need at least one vault."},
        {VaultError::wrongPassword(), VaultError::Kind::wrongPassword,
         "Wrong master password or Secret Key."},
        {VaultError::badSecretKey(), VaultError::Kind::badSecretKey,
         "That Secret Key is not valid. It looks like PS-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX."},
        {VaultError::locked(), VaultError::Kind::locked, "The vault is locked."},
        {VaultError::notFound(), VaultError::Kind::notFound, "Item not found."},
    };
    for (const auto& [error, kind, text] : cases) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_STREQ(error.what(), text);
    }
    EXPECT_EQ(VaultError::badFormat("salt").detail(), "salt");
}
