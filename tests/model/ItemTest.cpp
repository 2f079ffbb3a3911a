/*
 * Checks the Item model end to end: the factory and its category templates, the JSON writer and
 * the reader that fills defaults but refuses wrong types, lookups by label and by kind, the
 * derived password, username, one-time secret and URL, in-place field edits, and the capped
 * version history. Items come from Item::make or the two helpers, which pin the vault and the
 * clock to fixed constants so that every date and id comparison repeats exactly. fullItem sets
 * every member, so a round trip can be checked with one operator== on the whole item.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/common/Uuid.h"
#include "core/model/Item.h"

namespace {

using namespace std::chrono_literals;

// A fixed clock value on a whole second; passing it to every factory and reader keeps dates
// comparable, since sub-second parts do not survive JSON.
const Date kNow = fromUnixSeconds(1'800'000'000);
// Written in upper case, the form the reader gives ids, so an item read back compares equal to the
// one written.
const std::string kVault = "6F9619FF-8B86-4011-B42D-00C04FC964FF";

Field makeField(const std::string& label, const std::string& value, FieldKind kind) {
    return Field::make(label, value, kind);
}

// Uses the custom category and then replaces its fields outright, so lookups see exactly the given
// list in the given order.
Item itemWith(std::vector<Field> fields) {
    Item item = Item::make(kVault, ItemCategory::custom, "Test", kNow);
    item.fields = std::move(fields);
    return item;
}

// An item with every member set, dates on whole seconds.
Item fullItem() {
    // The login template gives three fields, so the file field pushed below lands at index 3,
    // which the JSON and bad-input tests address directly.
    Item item = Item::make(kVault, ItemCategory::login, "Mail", kNow);
    item.favorite = true;
    item.tags = {"work", "mail"};
    item.fields.push_back(Field::make("scan", "", FieldKind::file, "passport.pdf"));
    item.fields[1].value = "hunter2";
    // The empty first URL makes primaryURL skip to the second entry.
    item.urls = {"", "https://mail.example.com"};
    item.notes = "line one\nline two";
    item.updatedAt = kNow + 60s;
    item.trashedAt = kNow + 120s;
    item.lastUsedAt = kNow + 90s;
    item.agentAccess = true;
    // Called last so the single history entry snapshots the members set above; toJson then writes
    // a history array of size 1.
    item.recordVersion();
    return item;
}

TEST(ItemTest, NewItemTakesTheTemplateAndTheTime) {
    Item item = Item::make(kVault, ItemCategory::login, "Mail", kNow);
    EXPECT_TRUE(Uuid::isValid(item.id));
    // parse gives the upper-case form; equality shows make already produces that form.
    EXPECT_EQ(item.id, *Uuid::parse(item.id));  // upper case
    EXPECT_EQ(item.vaultId, kVault);
    EXPECT_EQ(item.category, ItemCategory::login);
    EXPECT_EQ(item.title, "Mail");
    ASSERT_EQ(item.fields.size(), 3u);
    EXPECT_EQ(item.createdAt, kNow);
    EXPECT_EQ(item.updatedAt, kNow);
    EXPECT_FALSE(item.isTrashed());
    EXPECT_FALSE(item.lastUsedAt);
    EXPECT_FALSE(item.favorite);
    EXPECT_FALSE(item.agentAccess);
    EXPECT_TRUE(item.tags.empty() && item.urls.empty() && item.history.empty());
    EXPECT_EQ(item.notes, "");
    // The template's fields exist but are empty.
    EXPECT_FALSE(item.password());
    EXPECT_FALSE(item.username());
    EXPECT_FALSE(item.totpSecret());

    // The secure note template has no fields, and each make call draws a fresh id.
    EXPECT_TRUE(Item::make(kVault, ItemCategory::secureNote, "", kNow).fields.empty());
    EXPECT_NE(Item::make(kVault, ItemCategory::login, "Mail", kNow).id, item.id);
}

TEST(ItemTest, JsonRoundTripKeepsEveryMember) {
    Item item = fullItem();
    Json json = item.toJson();
    EXPECT_EQ(json["category"], "login");
    // kNow plus 120 seconds, in the whole-second UTC text form the writer uses.
    EXPECT_EQ(json["trashedAt"], "2027-01-15T08:02:00Z");
    EXPECT_EQ(json["fields"][3]["fileName"], "passport.pdf");
    // A field with no file name has the key left out rather than written as null.
    EXPECT_FALSE(json["fields"][0].contains("fileName"));
    EXPECT_EQ(json["history"].size(), 1u);
    // Every date is present, so the fallback date passed as the second argument must go unused;
    // giving a value other than kNow shows that.
    EXPECT_EQ(Item::fromJson(json, kNow - 1000s), item);
    // Through text as well, so that the sorted-key writer and the parser agree.
    EXPECT_EQ(Item::fromJson(JsonText::parse(JsonText::compact(json)), kNow), item);
}

TEST(ItemTest, AbsentOptionalDatesAreNotWritten) {
    Item item = Item::make(kVault, ItemCategory::password, "PIN", kNow);
    Json json = item.toJson();
    EXPECT_FALSE(json.contains("trashedAt"));
    EXPECT_FALSE(json.contains("lastUsedAt"));
    // Every other key is always written, even when empty or false; only the two optional dates are
    // omitted.
    for (const char* key : {"id", "vaultId", "category", "title", "favorite", "tags", "fields",
                            "urls", "notes", "createdAt", "updatedAt", "history", "agentAccess"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
}

TEST(ItemTest, FractionalSecondsAreLostInJson) {
    // 1500 ms after kNow comes back as kNow plus 1 s: the half second is dropped, not rounded up.
    Item item = Item::make(kVault, ItemCategory::password, "PIN", kNow + 1500ms);
    Item back = Item::fromJson(item.toJson(), kNow);
    EXPECT_EQ(back.createdAt, kNow + 1s);
    EXPECT_EQ(back.updatedAt, kNow + 1s);
}

TEST(ItemTest, MissingOrNullKeysTakeTheirDefaults) {
    Json minimal = {{"id", "0d9e4b3c-1111-4222-8333-444455556666"},
                    {"vaultId", kVault},
                    {"category", "secureNote"}};
    // Only id, vaultId and category are required; the second argument becomes createdAt when that
    // key is missing.
    Item item = Item::fromJson(minimal, kNow);
    // The lower-case id comes back in upper case.
    EXPECT_EQ(item.id, "0D9E4B3C-1111-4222-8333-444455556666");
    EXPECT_EQ(item.category, ItemCategory::secureNote);
    EXPECT_EQ(item.title, "");
    EXPECT_EQ(item.notes, "");
    EXPECT_TRUE(item.fields.empty() && item.tags.empty() && item.urls.empty());
    EXPECT_TRUE(item.history.empty());
    EXPECT_EQ(item.createdAt, kNow);
    EXPECT_EQ(item.updatedAt, kNow);
    EXPECT_FALSE(item.isTrashed());
    EXPECT_FALSE(item.lastUsedAt);
    EXPECT_FALSE(item.favorite);
    EXPECT_FALSE(item.agentAccess);

    // Null counts as missing, for every optional key.
    Json nulls = minimal;
    // Every optional key is set to null; the result must equal the item read with the same keys
    // absent.
    for (const char* key : {"title", "favorite", "tags", "fields", "urls", "notes", "createdAt",
                            "updatedAt", "trashedAt", "lastUsedAt", "history", "agentAccess"}) {
        nulls[key] = nullptr;
    }
    Item fromNulls = Item::fromJson(nulls, kNow);
    fromNulls.id = item.id;
    EXPECT_EQ(fromNulls, item);

    Json created = minimal;
    // A leap day, to be read by the ISO parser.
    created["createdAt"] = "2020-02-29T12:00:00Z";
    Item withCreated = Item::fromJson(created, kNow);
    EXPECT_EQ(withCreated.createdAt, *IsoDate::parse("2020-02-29T12:00:00Z"));
    // A missing updatedAt copies createdAt, not the fallback date.
    EXPECT_EQ(withCreated.updatedAt, withCreated.createdAt);
}

TEST(ItemTest, BadJsonFailsToRead) {
    const Json good = fullItem().toJson();
    struct Case {
        const char* what;
        std::function<void(Json&)> spoil;
    };
    // Each case spoils one key of a full valid item, so a throw can only come from that key; wrong
    // types are refused rather than coerced, and category names are case-sensitive, so "Login"
    // fails.
    const Case cases[] = {
        {"id missing", [](Json& j) { j.erase("id"); }},
        {"vaultId null", [](Json& j) { j["vaultId"] = nullptr; }},
        {"category missing", [](Json& j) { j.erase("category"); }},
        {"unknown category", [](Json& j) { j["category"] = "Login"; }},
        {"id not a UUID", [](Json& j) { j["id"] = "123"; }},
        {"title a number", [](Json& j) { j["title"] = 5; }},
        {"favorite a string", [](Json& j) { j["favorite"] = "true"; }},
        {"tags a string", [](Json& j) { j["tags"] = "work"; }},
        {"urls holding a number", [](Json& j) { j["urls"] = Json::array({1}); }},
        {"notes an array", [](Json& j) { j["notes"] = Json::array(); }},
        {"createdAt not a date", [](Json& j) { j["createdAt"] = "yesterday"; }},
        {"trashedAt a number", [](Json& j) { j["trashedAt"] = 1700000000; }},
        {"agentAccess a number", [](Json& j) { j["agentAccess"] = 0; }},
        {"fields an object", [](Json& j) { j["fields"] = Json::object(); }},
        {"unknown field kind", [](Json& j) { j["fields"][0]["kind"] = "secret"; }},
        {"field label missing", [](Json& j) { j["fields"][0].erase("label"); }},
        {"field value null", [](Json& j) { j["fields"][0]["value"] = nullptr; }},
        {"field fileName a number", [](Json& j) { j["fields"][3]["fileName"] = 1; }},
        {"version notes missing", [](Json& j) { j["history"][0].erase("notes"); }},
        {"version savedAt null", [](Json& j) { j["history"][0]["savedAt"] = nullptr; }},
        {"not an object", [](Json& j) { j = Json::array(); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one spoil from leaking into the next.
        Json json = good;
        c.spoil(json);
        // Every read failure, whatever its cause, surfaces as Json::exception.
        EXPECT_THROW(Item::fromJson(json, kNow), Json::exception) << c.what;
    }
}

TEST(ItemTest, FieldFileNameMayBeMissingOrNull) {
    // fileName is optional on a field: absent and null both read as no file name.
    Json json = makeField("a", "b", FieldKind::text).toJson();
    json["fileName"] = nullptr;
    EXPECT_FALSE(Field::fromJson(json).fileName);
}

TEST(ItemTest, FieldLookupComparesWholeLabelsIgnoringCase) {
    // The labels are chosen to separate the rules: a trailing space, a sharp s that folds to "ss",
    // and two exact-case variants of the same word.
    Item item = itemWith({makeField("Password ", "spaced", FieldKind::text),
                          makeField("Straße", "street", FieldKind::address),
                          makeField("PASSWORD", "upper", FieldKind::text),
                          makeField("password", "lower", FieldKind::concealed)});
    ASSERT_TRUE(item.field("password"));
    // "PASSWORD" and "password" both match without regard to case, and the earlier one wins;
    // "Password " does not match because its trailing space counts.
    EXPECT_EQ(item.field("password")->value, "upper");  // first in list order
    EXPECT_EQ(item.field("STRASSE")->value, "street");  // full case folding
    EXPECT_EQ(item.field("Password ")->value, "spaced");
    // A prefix of a label does not match.
    EXPECT_FALSE(item.field("pass"));
    // Lookup by kind also returns the first field of that kind.
    EXPECT_EQ(item.field(FieldKind::concealed)->value, "lower");
    EXPECT_FALSE(item.field(FieldKind::totp));
}

TEST(ItemTest, PasswordPrefersTheLabelledFieldEvenWhenEmpty) {
    // The field labelled Password decides even when empty, so the concealed PIN is not taken as a
    // fallback.
    EXPECT_FALSE(itemWith({makeField("PIN", "1234", FieldKind::concealed),
                           makeField("Password", "", FieldKind::concealed)})
                     .password());
    // With no password label, the first concealed field is taken.
    EXPECT_EQ(itemWith({makeField("PIN", "1234", FieldKind::concealed),
                        makeField("other", "5678", FieldKind::concealed)})
                  .password(),
              "1234");
    // A password label wins even on a text field.
    EXPECT_EQ(itemWith({makeField("password", "plain", FieldKind::text)}).password(), "plain");
    EXPECT_FALSE(itemWith({makeField("note", "x", FieldKind::text)}).password());

    // Through the templates: a card's password is its number; an SSH key has none.
    Item card = Item::make(kVault, ItemCategory::creditCard, "Card", kNow);
    // setField finds the template's number field by label and fills it; the card's password comes
    // from that field, not from the PIN.
    card.setField("number", "4111", FieldKind::text);
    card.setField("PIN", "9999", FieldKind::text);
    EXPECT_EQ(card.password(), "4111");
    Item key = Item::make(kVault, ItemCategory::sshKey, "Key", kNow);
    key.setField("private key", "-----BEGIN", FieldKind::text);
    // Neither the template nor the added private key field gives the SSH key a password.
    EXPECT_FALSE(key.password());
}

TEST(ItemTest, UsernameFollowsTheChainAndTheFirstFoundWins) {
    // A labelled Username field wins even when empty, ahead of an email-kind field.
    EXPECT_FALSE(itemWith({makeField("email", "a@b.c", FieldKind::email),
                           makeField("Username", "", FieldKind::text)})
                     .username());
    // Next in the chain is a field labelled email in any case and of any kind, ahead of an earlier
    // email-kind field.
    EXPECT_EQ(itemWith({makeField("contact", "x@y.z", FieldKind::email),
                        makeField("EMAIL", "a@b.c", FieldKind::text)})
                  .username(),
              "a@b.c");
    // Last comes the first field of email kind.
    EXPECT_EQ(itemWith({makeField("contact", "x@y.z", FieldKind::email)}).username(), "x@y.z");
    // A "name" label is not in the chain.
    EXPECT_FALSE(itemWith({makeField("name", "n", FieldKind::text)}).username());
}

TEST(ItemTest, PrimaryUrlAndTotpSecret) {
    Item item = itemWith({makeField("code", "", FieldKind::totp),
                          makeField("code 2", "JBSWY3DPEHPK3PXP", FieldKind::totp)});
    // The first totp field is empty, so the secret is absent; the second field is not consulted.
    EXPECT_FALSE(item.totpSecret());  // the first totp field decides
    item.fields[0].value = "GEZDGNBV";
    EXPECT_EQ(item.totpSecret(), "GEZDGNBV");

    // primaryURL is the first non-empty entry in urls; with none, it is absent.
    EXPECT_FALSE(item.primaryURL());
    item.urls = {"", "https://example.com", "https://other.example"};
    EXPECT_EQ(item.primaryURL(), "https://example.com");
    item.urls = {""};
    EXPECT_FALSE(item.primaryURL());
}

TEST(ItemTest, SetFieldChangesTheMatchingFieldOrAppends) {
    Item item = itemWith({makeField("password", "old", FieldKind::concealed)});
    const Field before = item.fields[0];
    // The match ignores case and only the value changes: the label's spelling, the kind and the id
    // stay, and the kind argument is ignored for an existing field.
    item.setField("PASSWORD", "new", FieldKind::text);
    ASSERT_EQ(item.fields.size(), 1u);
    EXPECT_EQ(item.fields[0].value, "new");
    EXPECT_EQ(item.fields[0].label, "password");
    EXPECT_EQ(item.fields[0].kind, FieldKind::concealed);
    EXPECT_EQ(item.fields[0].id, before.id);

    // With no match the field is appended with the given label and kind, a new id and no file
    // name.
    item.setField("Recovery codes", "a b c", FieldKind::text);
    ASSERT_EQ(item.fields.size(), 2u);
    EXPECT_EQ(item.fields[1].label, "Recovery codes");
    EXPECT_EQ(item.fields[1].kind, FieldKind::text);
    EXPECT_NE(item.fields[1].id, before.id);
    EXPECT_FALSE(item.fields[1].fileName);
    // setField leaves updatedAt and history untouched.
    EXPECT_EQ(item.updatedAt, kNow);
    EXPECT_TRUE(item.history.empty());
}

TEST(ItemTest, RecordVersionKeepsTheTwentyNewestFirst) {
    Item item = Item::make(kVault, ItemCategory::login, "v0", kNow);
    item.notes = "n0";
    // A version holds the item's updatedAt as savedAt, plus its title, fields and notes.
    item.recordVersion();
    ASSERT_EQ(item.history.size(), 1u);
    EXPECT_EQ(item.history[0], (ItemVersion{kNow, "v0", item.fields, "n0"}));

    // Twenty-one versions in all: each new one goes in front, and the cap of 20 drops the oldest,
    // v0, from the back.
    for (int i = 1; i <= 20; ++i) {
        item.title = "v" + std::to_string(i);
        item.updatedAt = kNow + std::chrono::seconds(i);
        item.recordVersion();
    }
    ASSERT_EQ(item.history.size(), 20u);
    EXPECT_EQ(item.history.front().title, "v20");
    EXPECT_EQ(item.history.front().savedAt, kNow + 20s);
    EXPECT_EQ(item.history.back().title, "v1");  // v0 was dropped
}

}  // namespace
