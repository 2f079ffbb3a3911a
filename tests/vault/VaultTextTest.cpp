/*
 * Checks that the fast VaultText writer and readers match the reference path through
 * nlohmann::json (toJson/fromJson with JsonText) byte for byte and error for error. richPayload
 * and richFile build values that reach the writer's hard cases. outcome turns any read into one
 * string, either "value" with the compact reference JSON or "error" with the exception text, so
 * two readers are compared with a single equality. The tests cover exact output, round trips, size
 * hints, invalid UTF-8, unusual but valid input, malformed input and random damage to written
 * text.
 */
#include "core/vault/VaultText.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/common/AsciiText.h"
#include "core/common/Uuid.h"

namespace {

using namespace std::string_literals;

// Turns whole Unix seconds into a Date so the fixtures can give timestamps as plain numbers.
Date at(std::int64_t seconds) {
    return fromUnixSeconds(seconds);
}

// Every shape the writer has to get right: optional keys present and absent,
// empty and filled lists, history, and strings needing each kind of escape.
VaultPayload richPayload() {
    VaultPayload payload;
    // The second vault's name has a non-ASCII letter and embedded quotes, so the writer must
    // escape some characters and pass UTF-8 through unchanged.
    payload.vaults = {Vault::personal(), Vault::make("W\u00f6rk \"2\"", "briefcase", false)};
    payload.settings.autoLockMinutes = 3;
    payload.settings.travelMode = true;

    Item login = Item::make(payload.vaults[0].id, ItemCategory::login, "Mail", at(1700000000));
    login.fields[0].value = "jane@example.com";
    login.fields[1].value = "p\"a\\s/s\b\f\n\r\t\x01\x1f\x7f";
    login.urls = {"https://mail.example.com/", "http://old.example.com"};
    // The tags are one ASCII word, two three-byte UTF-8 characters and one four-byte character, so
    // multi-byte text of each length is copied through.
    login.tags = {"work", "\u65e5\u672c", "\xf0\x9f\x94\x91"};
    login.notes = "line one\nline two \u2011 \u201cquoted\u201d";
    login.favorite = true;
    login.agentAccess = true;
    login.lastUsedAt = at(1700000500);
    login.updatedAt = at(1700000400);
    // One history entry copies the current fields and the other has an empty title, field list and
    // notes, so both filled and empty lists are written.
    login.history.push_back(ItemVersion{at(1700000300), "Old mail", login.fields, "old notes"});
    login.history.push_back(ItemVersion{at(1700000200), "", {}, ""});

    // An empty title and a set trashedAt give an item whose optional key is present while its
    // title is empty.
    Item note = Item::make(payload.vaults[1].id, ItemCategory::secureNote, "", at(1600000000));
    note.trashedAt = at(1650000000);

    Item document = Item::make(payload.vaults[1].id, ItemCategory::document, "Scan", at(1));
    document.fields[0].fileName = "scan \"1\".pdf";
    // Appends a field with empty label and value next to a document field whose fileName needs
    // escaping.
    document.fields.push_back(Field::make("", "", FieldKind::totp));

    payload.items = {login, note, document};
    return payload;
}

VaultFile richFile() {
    VaultFile file;
    file.name = "Home \u00e9\u00e9";
    // The id is new on each call, so each test compares a file only with itself or with its own
    // written text, never with a second richFile().
    file.vaultId = Uuid::makeLower();
    file.kdf = KDFParams{"pbkdf2-sha256", 650000, "c2FsdA=="};
    file.wrappedKey = SealedBoxData{"aXY=", "Y3Q="};
    // The 5000-character data string makes the header long; the damage test cuts most of it out.
    file.data = SealedBoxData{"bm9uY2U=", std::string(5000, 'A') + "=="};
    file.updatedAt = at(1767225600);
    return file;
}

// Both readers get this same now, so any value they derive from it matches.
const Date now = at(1767225600);

// What a reader made of a text: the value in its reference JSON form, or the
// error it threw.
std::string outcome(const std::function<Json()>& read) {
    // Only nlohmann::json exceptions become "error" outcomes; any other exception leaves the
    // lambda and fails the test.
    try {
        return "value " + JsonText::compact(read());
    } catch (const nlohmann::json::exception& error) {
        return std::string("error ") + error.what();
    }
}

std::string payloadOutcome(std::string_view text) {
    return outcome([&] { return VaultText::readPayload(text, now).toJson(); });
}

std::string referencePayloadOutcome(std::string_view text) {
    // The reference path parses with JsonText and then builds the payload with fromJson.
    return outcome([&] { return VaultPayload::fromJson(JsonText::parse(text), now).toJson(); });
}

// The ids are upper-case; one case passes their lower-case forms to check how the fast reader
// accepts ids.
const std::string id1 = "0A1B2C3D-0000-4000-8000-000000000001";
const std::string id2 = "0A1B2C3D-0000-4000-8000-000000000002";

// Wraps the given items in the smallest valid payload, with one vault whose id is id2, so a case
// only has to vary its items.
std::string payloadWithItems(const std::string& items) {
    return R"({"items":[)" + items + R"(],"settings":{},"vaults":[{"id":")" + id2 +
           R"(","name":"P","symbol":"house","travelSafe":true}]})";
}

// extra is pasted straight after the category, so it must start with a comma, or be empty for a
// bare item.
std::string itemWith(const std::string& extra) {
    return R"({"id":")" + id1 + R"(","vaultId":")" + id2 + R"(","category":"login")" + extra + "}";
}

}  // namespace

TEST(VaultText, WritesTheReferenceBytes) {
    VaultPayload payload = richPayload();
    EXPECT_EQ(VaultText::writePayload(payload), JsonText::compact(payload.toJson()));
    VaultFile file = richFile();
    EXPECT_EQ(VaultText::writeFile(file), JsonText::compact(file.toJson()));
    // A default payload checks how empty lists and default settings are written.
    EXPECT_EQ(VaultText::writePayload(VaultPayload{}), JsonText::compact(VaultPayload{}.toJson()));
    // the earliest and latest whole seconds the text form writes
    payload.items[0].createdAt = IsoDate::latest;
    payload.items[0].updatedAt = IsoDate::earliest;
    EXPECT_EQ(VaultText::writePayload(payload), JsonText::compact(payload.toJson()));
}

TEST(VaultText, ReadsBackWhatItWrites) {
    VaultPayload payload = richPayload();
    EXPECT_EQ(VaultText::readPayload(VaultText::writePayload(payload), now), payload);
    VaultFile file = richFile();
    const std::string text = VaultText::writeFile(file);
    EXPECT_EQ(VaultText::readFile(text), file);
    EXPECT_EQ(VaultText::readFile(std::string(text)), file);
}

// The hint is only a size guess: 0, 1, half, exact and triple the real length must all give the
// same bytes.
TEST(VaultText, WritesTheSameBytesWhateverRoomItIsGiven) {
    VaultPayload payload = richPayload();
    const std::string expected = JsonText::compact(payload.toJson());
    for (std::size_t hint : {std::size_t(0), std::size_t(1), expected.size() / 2, expected.size(),
                             expected.size() * 3})
        EXPECT_EQ(VaultText::writePayload(payload, hint), expected) << hint;
}

TEST(VaultText, TextThatIsNotUtf8IsRefusedAsTheReferenceWriterRefusesIt) {
    VaultPayload payload = richPayload();
    payload.items[1].notes = "bad \xff byte";
    std::string expected;
    try {
        JsonText::compact(payload.toJson());
    } catch (const nlohmann::json::exception& error) {
        expected = error.what();
    }
    // Makes sure the reference writer threw; without this, an empty expected message would make
    // the later comparison meaningless.
    ASSERT_FALSE(expected.empty());
    try {
        VaultText::writePayload(payload);
        ADD_FAILURE() << "no error";
    } catch (const nlohmann::json::exception& error) {
        EXPECT_EQ(error.what(), expected);
    }
    VaultFile file = richFile();
    // This name is not valid UTF-8, so writeFile must throw the same type_error as the reference.
    file.name = "\xc0\xaf";
    EXPECT_THROW(VaultText::writeFile(file), nlohmann::json::type_error);
}

TEST(VaultText, ReadsForeignShapesAsTheReferenceReaderDoes) {
    const std::string cases[] = {
        // formatting, unknown keys of every kind, escaped keys and text
        " {\n \"vaults\" : [ ] ,\"extra\":{\"a\":[1,-2.5e+3,true,null,{}]},\"settings\":{"
        "\"travelMode\":true}, \"items\" : [ ] } \n",
        payloadWithItems(itemWith(R"(,"ti\u0074le":"\u00e9\ud83d\udd11\/\"","n":0.5)")),
        // lenient items: missing keys, nulls, lower-case ids, offset dates
        payloadWithItems(itemWith("")),
        payloadWithItems(
            itemWith(R"(,"title":null,"tags":null,"createdAt":"2024-01-02T03:04:05.123+02:00")")),
        payloadWithItems(
            R"({"id":")" + AsciiText::lower(id1) + R"(","vaultId":")" + id2 +
            R"(","category":"wifi","fields":[{"id":")" + AsciiText::lower(id2) +
            R"(","label":"l","value":"v","kind":"concealed","fileName":null,"x":1}]})"),
        // one ordinary item beside one the fast reader leaves to the reference
        payloadWithItems(itemWith("") + "," + itemWith(R"(,"favorite":true,"agentAccess":false)")),
    };
    // A foreign shape passes only if the whole outcome matches, value or error.
    for (const std::string& text : cases)
        EXPECT_EQ(payloadOutcome(text), referencePayloadOutcome(text)) << text;
}

TEST(VaultText, FailsWhereTheReferenceReaderFailsWithTheSameError) {
    // Each case fails in the reference, and the fast reader must give the same message. The cases
    // cover empty text, a non-object, a missing key, trailing text, wrong types, unknown values,
    // bad escapes, raw control bytes, a leading zero and 300 levels of nesting.
    const std::string cases[] = {
        "",
        "[]",
        R"({"items":[],"vaults":[]})",
        R"({"items":[],"vaults":[],"settings":{}} x)",
        R"({"items":{},"vaults":[],"settings":{}})",
        R"({"items":[],"vaults":[],"settings":{"travelMode":"yes"}})",
        payloadWithItems(R"({"vaultId":")" + id2 + R"(","category":"login"})"),
        payloadWithItems(itemWith(R"(,"title":5)")),
        payloadWithItems(itemWith(R"(,"category":"spaceship")")),
        payloadWithItems(itemWith(R"(,"createdAt":"yesterday")")),
        payloadWithItems(
            itemWith(R"(,"fields":[{"id":")" + id1 + R"(","label":"a","kind":"text"}])")),
        payloadWithItems(itemWith(R"(,"history":[{"title":"","notes":"","fields":[]}])")),
        payloadWithItems(itemWith(R"(,"title":"\ud800")")),
        payloadWithItems(itemWith(R"(,"title":"\q")")),
        payloadWithItems(itemWith(",\"title\":\"bad \xff\"")),
        payloadWithItems(itemWith(",\"title\":\"tab\there\"")),
        payloadWithItems(itemWith(R"(,"n":01)")),
        payloadWithItems(itemWith(",\"deep\":" + std::string(300, '[') + std::string(300, ']'))),
    };
    for (const std::string& text : cases) {
        std::string expected = referencePayloadOutcome(text);
        EXPECT_EQ(payloadOutcome(text), expected) << text;
    }
}

TEST(VaultText, AgreesWithTheReferenceOnDamagedText) {
    // Random damage to a written payload and header: whatever the reference
    // readers make of each text, value or error, the fast ones make too.
    const std::string payloadText = VaultText::writePayload(richPayload());
    const std::string fileText = VaultText::writeFile(richFile());
    // A fixed seed makes every run repeat the same 400 damaged texts.
    std::mt19937 random(7);
    // The pieces are JSON punctuation, digits, letters of the literals, a valid two-byte character
    // and a lone invalid byte; sizeof minus one leaves out the terminating NUL.
    const char pieces[] = "{}[],:\"\\0123456789-.eEtrufalsn \xc3\xa9\xff";
    for (int trial = 0; trial < 400; ++trial) {
        // Odd trials damage the payload and even ones damage the header. For the header, the text
        // up to 200 bytes is joined to the text from 4800 on, which cuts out most of the long data
        // string, so more edits land on the structure around it.
        std::string text =
            trial % 2 ? payloadText : fileText.substr(0, 200) + fileText.substr(4800);
        for (int edits = 1 + int(random() % 3); edits > 0; --edits) {
            std::size_t at = random() % text.size();
            char piece = pieces[random() % (sizeof pieces - 1)];
            // Each of one to three edits overwrites, inserts or deletes a single byte at a random
            // position.
            switch (random() % 3) {
                case 0:
                    text[at] = piece;
                    break;
                case 1:
                    text.insert(at, 1, piece);
                    break;
                default:
                    text.erase(at, 1);
            }
        }
        // ASSERT stops at the first mismatch, so only one damaged text is reported.
        if (trial % 2) {
            ASSERT_EQ(payloadOutcome(text), referencePayloadOutcome(text)) << text;
        } else {
            std::string expected =
                outcome([&] { return VaultFile::fromJson(JsonText::parse(text)).toJson(); });
            ASSERT_EQ(outcome([&] { return VaultText::readFile(text).toJson(); }), expected)
                << text;
            // A temporary std::string copy must give the same outcome as the named string.
            ASSERT_EQ(outcome([&] { return VaultText::readFile(std::string(text)).toJson(); }),
                      expected)
                << text;
        }
    }
}

// Valid headers in shapes the writer never produces: pretty-printed, negative, fractional or
// maximum unsigned 64-bit iterations, and a missing updatedAt.
TEST(VaultText, ReadsHeadersOfOtherShapesAsTheReferenceDoes) {
    const std::string base = JsonText::compact(richFile().toJson());
    Json changed = JsonText::parse(base);
    changed["kdf"]["iterations"] = -3;
    Json fractional = JsonText::parse(base);
    fractional["kdf"]["iterations"] = 2.5;
    Json huge = JsonText::parse(base);
    huge["kdf"]["iterations"] = std::uint64_t(18446744073709551615u);
    Json missing = JsonText::parse(base);
    missing.erase("updatedAt");
    const std::string cases[] = {
        JsonText::pretty(JsonText::parse(base)),
        JsonText::compact(changed),
        JsonText::compact(fractional),
        JsonText::compact(huge),
        JsonText::compact(missing),
    };
    for (const std::string& text : cases) {
        std::string expected =
            outcome([&] { return VaultFile::fromJson(JsonText::parse(text)).toJson(); });
        EXPECT_EQ(outcome([&] { return VaultText::readFile(text).toJson(); }), expected) << text;
        EXPECT_EQ(outcome([&] { return VaultText::readFile(std::string(text)).toJson(); }),
                  expected)
            << text;
    }
}
