/*
 * Checks share files. Sharing::seal encrypts one item under a passphrase into a small JSON file,
 * and Sharing::open reverses it, checking any expiry before the passphrase. The ShareFiles fixture
 * pins the clock, the time zone and the locale so expiry messages come out the same. The outcome
 * helper reduces each call to the message it ends with, so table cases compare plain strings. The
 * tests fix the file's layout, the key derivation and associated data, how each edit to the file
 * fails, and the shape of generated passphrases.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>

#include "core/common/Clock.h"
#include "core/common/Uuid.h"
#include "core/crypto/VaultCrypto.h"
#include "core/crypto/VaultError.h"
#include "core/exchange/SharedItemFile.h"
#include "core/exchange/Sharing.h"
#include "core/generators/PasswordGenerator.h"

namespace {

// Low enough to keep the suite fast; the file records it, so open uses it.
constexpr std::int64_t testIterations = 1000;
// Shaped like the passphrases makePassphrase produces. One test uses a spelling that differs by a
// single letter to check that a near miss fails.
const std::string passphrase = "acorn-bacon-cabin-daily";

// Dereferences the parse result unchecked, so only valid ISO literals may be passed.
Date at(const char* iso) {
    return *IsoDate::parse(iso);
}

// An item that uses every part of the record, including the two that a share
// must not carry along.
Item sampleItem() {
    // Notes with quotes and a line break, a non-ASCII password, a file field, a history entry from
    // recordVersion, a trash date and agent access together exercise the whole encoding.
    Item item = Item::make(Uuid::make(), ItemCategory::login, "Mail", at("2024-01-02T03:04:05Z"));
    item.favorite = true;
    item.tags = {"work", "mail"};
    item.urls = {"https://mail.test"};
    item.notes = "notes \"quoted\"\nnext line";
    item.setField("username", "me@mail.test", FieldKind::email);
    item.setField("password", "old password", FieldKind::concealed);
    item.recordVersion();
    item.setField("password", "s3cret ünïcode", FieldKind::concealed);
    item.fields.push_back(Field::make("scan", "", FieldKind::file, "scan.pdf"));
    item.updatedAt = at("2024-06-01T00:00:00Z");
    item.lastUsedAt = at("2024-06-02T00:00:00Z");
    item.trashedAt = at("2024-06-03T00:00:00Z");
    item.agentAccess = true;
    return item;
}

// The form an item must have after a share round trip: history and agent access dropped,
// everything else kept.
Item withoutHistoryAndAgentAccess(Item item) {
    item.history.clear();
    item.agentAccess = false;
    return item;
}

// The error text a call ends with: a VaultError's message, "JSON" for the JSON
// decoder's errors, or "" when it succeeds.
std::string outcome(const std::function<void()>& call) {
    // Only the two listed exception types are caught. Any other exception escapes and fails the
    // test.
    try {
        call();
        return "";
    } catch (const VaultError& error) {
        return error.what();
    } catch (const nlohmann::json::exception&) {
        return "JSON";
    }
}

// Share files sealed at a fixed moment, opened in the en_US locale in UTC so
// that expiry messages read the same everywhere.
class ShareFiles : public testing::Test {
  protected:
    // Saves each variable's earlier value, or the fact that it was unset, so TearDown can put the
    // environment back exactly. The final argument 1 of setenv overwrites an existing value.
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_TIME", "LANG", "TZ"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // With UTC, the date shown for an expiry falls on the same calendar day as the stored
        // instant.
        setenv("TZ", "UTC", 1);
        setenv("LC_ALL", "en_US.UTF-8", 1);
    }
    // Restores or unsets each saved variable. This also undoes any test that changed LC_ALL
    // itself.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // Seals with the low test iteration count. An empty days value means no expiry.
    std::string seal(const Item& item, std::optional<std::int64_t> days) {
        return Sharing::seal(item, passphrase, days, clock, testIterations);
    }

    // The same manual clock is handed to seal and open, and tests move it with set and advance.
    ManualClock clock{at("2025-02-22T12:00:00Z")};

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ShareFiles, SealedFileHoldsTheItemUnderThePassphraseAlone) {
    const Item item = sampleItem();
    const std::string bytes = seal(item, std::nullopt);

    const Json file = JsonText::parse(bytes);
    // The sealed text equals its own compact re-serialization, so it holds no whitespace and its
    // keys come in sorted order.
    EXPECT_EQ(bytes, JsonText::compact(file));  // compact, keys sorted
    // Without an expiry the file has exactly three keys: format, kdf and box.
    EXPECT_EQ(file.size(), 3u);
    EXPECT_FALSE(file.contains("expiresAt"));
    EXPECT_EQ(file["format"], "palisor-share/1");
    EXPECT_EQ(file["kdf"]["alg"], "pbkdf2-sha256");
    EXPECT_EQ(file["kdf"]["iterations"], testIterations);
    const std::string saltText = file["kdf"]["salt"];
    // Base-64 of 16 bytes takes 24 characters including padding, since six groups of four cover 18
    // bytes.
    EXPECT_EQ(saltText.size(), 24u);
    const std::string salt = VaultCrypto::base64Decode(saltText).value();
    EXPECT_EQ(salt.size(), 16u);

    // Anyone with the passphrase opens the box with the plain derivation and
    // the associated data "palisor share"; inside is the item's stored JSON.
    const SealedBoxData box = SealedBoxData::fromJson(file["box"]);
    // Deriving the key directly and opening the box with the fixed associated data shows that
    // nothing beyond the file and the passphrase is needed.
    const std::string key = VaultCrypto::pbkdf2(passphrase, salt, testIterations);
    const Json plain = JsonText::parse(VaultCrypto::open(box, key, "palisor share"));
    EXPECT_EQ(plain, withoutHistoryAndAgentAccess(item).toJson());

    EXPECT_EQ(Sharing::open(bytes, passphrase, clock), withoutHistoryAndAgentAccess(item));
    // Opening does not depend on the clock when there is no expiry.
    clock.set(at("2125-01-01T00:00:00Z"));
    EXPECT_EQ(Sharing::open(bytes, passphrase, clock).id, item.id);

    // Adding an expiry to a file sealed without one makes open fail as a wrong passphrase. The
    // expiry is part of the associated data, as the next test shows.
    Json withExpiry = file;
    withExpiry["expiresAt"] = "2126-01-01T00:00:00Z";
    EXPECT_EQ(outcome([&] { Sharing::open(JsonText::compact(withExpiry), passphrase, clock); }),
              "Wrong master password or Secret Key.");
}

TEST_F(ShareFiles, RealCountIsWrittenAndOpens) {
    const Item item = sampleItem();
    const std::string bytes = Sharing::seal(item, passphrase, std::nullopt, clock);
    // Without an iterations argument, seal writes 200000.
    EXPECT_EQ(JsonText::parse(bytes)["kdf"]["iterations"], 200000);
    EXPECT_EQ(Sharing::open(bytes, passphrase, clock), withoutHistoryAndAgentAccess(item));
}

TEST_F(ShareFiles, OpensUntilTheExpiryThenReportsItInTheUsersLocale) {
    const std::string bytes = seal(sampleItem(), 7);
    const Json file = JsonText::parse(bytes);
    // The expiry is seven days after the clock's start: Feb 22 12:00 plus seven days is Mar 1
    // 12:00.
    EXPECT_EQ(file["expiresAt"], "2025-03-01T12:00:00Z");

    const std::string salt =
        VaultCrypto::base64Decode(file["kdf"]["salt"].get<std::string>()).value();
    const std::string key = VaultCrypto::pbkdf2(passphrase, salt, testIterations);
    // With an expiry, the associated data is the fixed text followed directly by the expiry
    // string, with no separator.
    EXPECT_NO_THROW(VaultCrypto::open(SealedBoxData::fromJson(file["box"]), key,
                                      "palisor share2025-03-01T12:00:00Z"));

    // The expiry is inclusive, so open succeeds at the exact instant.
    clock.set(at("2025-03-01T12:00:00Z"));  // expiring exactly now still opens
    EXPECT_NO_THROW(Sharing::open(bytes, passphrase, clock));
    EXPECT_EQ(outcome([&] { Sharing::open(bytes, "wrong", clock); }),
              "Wrong master password or Secret Key.");

    // One second past the expiry, open fails with the io kind and a date written in the fixture's
    // en_US style.
    clock.advance(std::chrono::seconds(1));
    const std::string expired = "This share expired on Mar 1, 2025.";
    try {
        Sharing::open(bytes, passphrase, clock);
        FAIL() << "an expired share opened";
    } catch (const VaultError& error) {
        EXPECT_EQ(error.kind(), VaultError::Kind::io);
        EXPECT_EQ(std::string(error.what()), expired);
    }
    // The expiry is checked first: a wrong passphrase reports it too.
    EXPECT_EQ(outcome([&] { Sharing::open(bytes, "wrong", clock); }), expired);

    // Changing LC_ALL in the middle of the test changes the date format, so open reads the locale
    // when it is called. TearDown restores the variable.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(outcome([&] { Sharing::open(bytes, passphrase, clock); }),
              "This share expired on 01.03.2025.");
}

TEST_F(ShareFiles, ZeroOrNegativeDaysExpireAtOrBeforeNow) {
    // Zero days expires at the sealing moment, which still opens because expiry is inclusive.
    // Minus one day expires a day before the clock's time.
    EXPECT_NO_THROW(Sharing::open(seal(sampleItem(), 0), passphrase, clock));
    EXPECT_EQ(outcome([&] { Sharing::open(seal(sampleItem(), -1), passphrase, clock); }),
              "This share expired on Feb 21, 2025.");
}

TEST_F(ShareFiles, ExpiryBeyondTheClocksRangeIsClampedNotWrapped) {
    // 2^62 days lies beyond the clock's range. The expiry must land far in the future rather than
    // wrap into the past, and the file must still open.
    const Json file = JsonText::parse(seal(sampleItem(), std::int64_t(1) << 62));
    EXPECT_GT(IsoDate::fromJson(file["expiresAt"]), at("2200-01-01T00:00:00Z"));
    EXPECT_NO_THROW(Sharing::open(file.dump(), passphrase, clock));
}

// One table entry: an edit applied to a freshly sealed file with a seven-day expiry, and the
// outcome string expected when it is opened.
struct FileChange {
    const char* name;
    std::function<void(Json&)> change;
    std::string outcome;  // as outcome() reports it
};

// Inherits the fixture, so every parameter runs with the pinned clock, time zone and locale.
class SharedFileChange : public ShareFiles, public testing::WithParamInterface<FileChange> {};

TEST_P(SharedFileChange, OpensOrFailsAsExpected) {
    Json file = JsonText::parse(seal(sampleItem(), 7));
    GetParam().change(file);
    EXPECT_EQ(outcome([&] { Sharing::open(JsonText::compact(file), passphrase, clock); }),
              GetParam().outcome);
}

const std::string wrongPassword = "Wrong master password or Secret Key.";

// Edits to the format, the algorithm name or an unknown key leave the file openable. Changes to
// the expiry, the iterations or the salt fail as a wrong passphrase. Values of impossible shape
// fail naming the part at fault, such as a 15-byte ciphertext, shorter than the tag. Missing keys
// and wrong JSON types end in JSON decoder errors.
const FileChange fileChanges[] = {
    {"Unchanged", [](Json&) {}, ""},
    {"ForeignFormat", [](Json& f) { f["format"] = "palisor-share/9"; }, ""},
    {"ForeignAlgorithmName", [](Json& f) { f["kdf"]["alg"] = "scrypt"; }, ""},
    {"UnknownKey", [](Json& f) { f["comment"] = "hi"; }, ""},
    {"ExpiryRemoved", [](Json& f) { f.erase("expiresAt"); }, wrongPassword},
    {"ExpiryNull", [](Json& f) { f["expiresAt"] = nullptr; }, wrongPassword},
    {"ExpiryMovedLater", [](Json& f) { f["expiresAt"] = "2030-01-01T12:00:00Z"; }, wrongPassword},
    {"IterationsChanged", [](Json& f) { f["kdf"]["iterations"] = testIterations + 1; },
     wrongPassword},
    {"SaltChanged",
     [](Json& f) { f["kdf"]["salt"] = VaultCrypto::base64Encode("0123456789abcdef"); },
     wrongPassword},
    {"SaltNotBase64", [](Json& f) { f["kdf"]["salt"] = "not base-64!"; },
     "This is not a Palisor vault (salt)."},
    {"IterationsZero", [](Json& f) { f["kdf"]["iterations"] = 0; },
     "This is not a Palisor vault (iterations)."},
    {"IterationsNegative", [](Json& f) { f["kdf"]["iterations"] = -200000; },
     "This is not a Palisor vault (iterations)."},
    {"IterationsBeyond32Bits", [](Json& f) { f["kdf"]["iterations"] = 4294967296LL; },
     "This is not a Palisor vault (iterations)."},
    {"CiphertextNotBase64", [](Json& f) { f["box"]["ct"] = "***"; },
     "This is not a Palisor vault (ciphertext)."},
    {"CiphertextShorterThanTag",
     [](Json& f) { f["box"]["ct"] = VaultCrypto::base64Encode(std::string(15, 'x')); },
     "This is not a Palisor vault (ciphertext)."},
    {"IterationsNotWhole", [](Json& f) { f["kdf"]["iterations"] = 1000.5; }, "JSON"},
    {"ExpiryNotADate", [](Json& f) { f["expiresAt"] = "next week"; }, "JSON"},
    {"FormatMissing", [](Json& f) { f.erase("format"); }, "JSON"},
    {"KdfMissing", [](Json& f) { f.erase("kdf"); }, "JSON"},
    {"SaltMissing", [](Json& f) { f["kdf"].erase("salt"); }, "JSON"},
    {"BoxMissing", [](Json& f) { f.erase("box"); }, "JSON"},
    {"IvMissing", [](Json& f) { f["box"].erase("iv"); }, "JSON"},
    {"NotAnObject",
     [](Json& f) {
         // Replaces the whole file with an array, which fails in the decoder.
         f = Json::array({1, 2});
     },
     "JSON"},
};

INSTANTIATE_TEST_SUITE_P(Changes, SharedFileChange, testing::ValuesIn(fileChanges),
                         [](const testing::TestParamInfo<FileChange>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ShareFiles, WrongPassphraseAndForeignContentsFail) {
    const std::string bytes = seal(sampleItem(), std::nullopt);
    // A passphrase one letter off fails like any other wrong passphrase.
    EXPECT_EQ(outcome([&] { Sharing::open(bytes, "acorn-bacon-cabin-dairy", clock); }),
              wrongPassword);
    // Text that is not JSON at all ends in a decoder error, not a VaultError.
    EXPECT_EQ(outcome([&] { Sharing::open("not json", passphrase, clock); }), "JSON");

    // A well-sealed box whose plaintext is not an item.
    const std::string salt(16, 's');
    // A correctly sealed box with one iteration and an array as plaintext. Opening succeeds, and
    // decoding the array as an item fails with a JSON error.
    SharedItemFile file;
    file.kdf.iterations = 1;
    file.kdf.salt = VaultCrypto::base64Encode(salt);
    file.box = VaultCrypto::seal("[1]", VaultCrypto::pbkdf2(passphrase, salt, 1), "palisor share");
    EXPECT_EQ(outcome([&] { Sharing::open(JsonText::compact(file.toJson()), passphrase, clock); }),
              "JSON");
}

// Each generated passphrase must be four lower-case words joined by hyphens, each word taken from
// the shared word list.
TEST(MakePassphrase, FourLowerCaseListWordsJoinedByHyphens) {
    const auto& words = WordList::words();
    const std::regex shape("[a-z]+-[a-z]+-[a-z]+-[a-z]+");
    for (int i = 0; i < 20; ++i) {
        const std::string phrase = Sharing::makePassphrase();
        ASSERT_TRUE(std::regex_match(phrase, shape)) << phrase;
        std::size_t start = 0;
        for (int w = 0; w < 4; ++w) {
            // The last word has no hyphen after it, so find returns npos and min clamps the end to
            // the phrase length.
            const auto end = std::min(phrase.find('-', start), phrase.size());
            const std::string_view word(phrase.data() + start, end - start);
            EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word;
            start = end + 1;
        }
    }
}

}  // namespace
