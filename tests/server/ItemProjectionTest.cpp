// The item objects the API sends, and the loose application of request bodies.
#include <gtest/gtest.h>

#include "core/common/JsonWriter.h"
#include "core/generators/PasswordGenerator.h"
#include "core/server/ItemProjection.h"
#include "tests/server/ServerHarness.h"

using servertest::fixedStart;

namespace {

// RFC 6238's SHA-1 key; its code at 1234567890 is 89005924.
constexpr const char* rfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// The instant at which the existing comment gives the key's code.
const Date rfcTime = fromUnixSeconds(1234567890);

// Every item made here has the same vault id and the fixed start as its times, so whole objects
// can be compared.
Item loginWith(const Json& changes) {
    Item item = ItemProjection::newLogin("8C5E2A33-4B0F-4C1E-9F3A-2D6B7A1C0E55", fixedStart());
    ItemProjection::apply(changes, item);
    return item;
}

}  // namespace

TEST(ItemProjection, SummaryAndFullObjects) {
    Item item = loginWith({{"title", "Mail"},
                           {"username", "ann"},
                           {"password", "s3cret"},
                           {"totp", rfcSecret},
                           {"notes", "n"},
                           {"urls", {"https://mail.example"}},
                           {"tags", {"work"}}});
    // A file field, which full leaves out of its fields list.
    item.fields.push_back(Field::make("scan", "", FieldKind::file, "scan.pdf"));
    item.fields.push_back(Field::make("key", "-----BEGIN KEY-----\nabc", FieldKind::sshPrivateKey));
    item.favorite = true;

    // The summary has no password, notes or fields. It shows whether a one-time secret exists, not
    // the secret itself.
    Json summary = ItemProjection::summary(item);
    Json expectedSummary = {{"id", item.id},        {"title", "Mail"},
                            {"category", "login"},  {"urls", {"https://mail.example"}},
                            {"username", "ann"},    {"hasTotp", true},
                            {"favorite", true},     {"tags", {"work"}},
                            {"agentAccess", false}, {"updatedAt", "2026-01-01T00:00:00Z"}};
    EXPECT_EQ(summary, expectedSummary);

    Json full = ItemProjection::full(item, rfcTime);
    Json expectedFull = expectedSummary;
    expectedFull["password"] = "s3cret";
    expectedFull["notes"] = "n";
    // The code at rfcTime is the last six digits of the eight-digit value 89005924.
    expectedFull["totp"] = "005924";
    // Username, password and one-time secret appear as fields with the kinds email, concealed and
    // totp. The SSH key is kept and the file field is absent.
    expectedFull["fields"] = {
        {{"label", "username"}, {"value", "ann"}, {"kind", "email"}},
        {{"label", "password"}, {"value", "s3cret"}, {"kind", "concealed"}},
        {{"label", "one-time password"}, {"value", rfcSecret}, {"kind", "totp"}},
        {{"label", "key"}, {"value", "-----BEGIN KEY-----\nabc"}, {"kind", "sshPrivateKey"}},
    };
    EXPECT_EQ(full, expectedFull);
}

TEST(ItemProjection, AbsentSecretsAndUnusableCodes) {
    Item empty = loginWith(Json::object());
    Json full = ItemProjection::full(empty, rfcTime);
    // Absent secrets are sent as null rather than left out, but totp is left out entirely when
    // there is no secret.
    EXPECT_TRUE(full["password"].is_null());
    EXPECT_TRUE(full["username"].is_null());
    EXPECT_EQ(full["hasTotp"], false);
    EXPECT_FALSE(full.contains("totp"));

    Item unusable = loginWith({{"totp", "!!!"}});
    full = ItemProjection::full(unusable, rfcTime);
    // hasTotp only says a secret is stored. A secret that yields no code still leaves the totp key
    // out.
    EXPECT_EQ(full["hasTotp"], true);
    EXPECT_FALSE(full.contains("totp"));

    Item note = Item::make("8C5E2A33-4B0F-4C1E-9F3A-2D6B7A1C0E55", ItemCategory::secureNote, "",
                           fixedStart());
    note.fields.push_back(Field::make("Email", "ann@example.com", FieldKind::text));
    // A secure note with no username field shows the field labelled Email as its username.
    EXPECT_EQ(ItemProjection::summary(note)["username"], "ann@example.com");
}

TEST(ItemProjection, SummaryTextIsTheSummaryWritten) {
    // The title, username, URLs and tags hold quotes, a backslash, a tab, a control byte and
    // non-ASCII text, so every escape path is exercised.
    Item full = loginWith({{"title", "Mail \"work\" \u00e9\t\u2011"},
                           {"username", "ann\\x"},
                           {"totp", rfcSecret},
                           {"urls", {"https://mail.example", "", "ftp://\u00fc"}},
                           {"tags", {"work", "\x01"}}});
    full.favorite = true;
    full.agentAccess = true;
    Item note = Item::make("8C5E2A33-4B0F-4C1E-9F3A-2D6B7A1C0E55", ItemCategory::secureNote, "",
                           fixedStart());
    note.fields.push_back(Field::make("Email", "ann@example.com", FieldKind::text));
    Item notUtf8 = loginWith({{"title", "ok"}});
    notUtf8.urls = {"https://\xff"};
    // Covers a rich login, a note whose username comes from a field, an empty login and a URL that
    // is not UTF-8.
    for (const Item& item : {full, note, loginWith(Json::object()), notUtf8}) {
        std::string text = "[";
        std::string written;
        try {
            // When the JSON library refuses the summary, appendSummary must refuse too with its
            // own NotUtf8 error.
            written = JsonText::compact(ItemProjection::summary(item));
        } catch (const Json::exception&) {
            EXPECT_THROW(ItemProjection::appendSummary(text, item), JsonWriter::NotUtf8);
            continue;
        }
        ItemProjection::appendSummary(text, item);
        // appendSummary appends after the existing text and must produce the same bytes the
        // library writes.
        EXPECT_EQ(text, "[" + written);
    }
}

TEST(ItemProjection, ApplySetsFieldsByLabelIgnoringCase) {
    Item item = Item::make("8C5E2A33-4B0F-4C1E-9F3A-2D6B7A1C0E55", ItemCategory::secureNote, "t",
                           fixedStart());
    item.fields.push_back(Field::make("Username", "old", FieldKind::text));
    std::string keptId = item.fields[0].id;
    // Username matches the field labelled Username regardless of case, keeping its id, label and
    // kind. Password has no match, so a new concealed field is appended.
    ItemProjection::apply({{"username", "new"}, {"password", "pw"}}, item);
    ASSERT_EQ(item.fields.size(), 2u);
    EXPECT_EQ(item.fields[0], (Field{keptId, "Username", "new", FieldKind::text, std::nullopt}));
    EXPECT_EQ(item.fields[1].label, "password");
    EXPECT_EQ(item.fields[1].kind, FieldKind::concealed);

    Item fresh = Item::make(item.vaultId, ItemCategory::custom, "", fixedStart());
    // On an item without fields, username is added as an email field and totp under the label
    // "one-time password".
    ItemProjection::apply({{"username", "u"}, {"totp", "x"}}, fresh);
    EXPECT_EQ(fresh.fields[0].kind, FieldKind::email);
    EXPECT_EQ(fresh.fields[1].label, "one-time password");
    EXPECT_EQ(fresh.fields[1].kind, FieldKind::totp);
}

TEST(ItemProjection, ApplyIgnoresWhatDoesNotFit) {
    Item base = loginWith({{"title", "T"}, {"urls", {"a", "b"}}, {"tags", {"x"}}});
    struct Case {
        const char* name;
        Json changes;
        std::function<void(const Item&)> check;
    } cases[] = {
        {"empty url keeps urls",
         {{"url", ""}},
         [](const Item& i) {
             EXPECT_EQ(i.urls, (std::vector<std::string>{"a", "b"}));
         }},
        {"url replaces urls",
         {{"url", "c"}},
         [](const Item& i) { EXPECT_EQ(i.urls, (std::vector<std::string>{"c"})); }},
        {"urls win over url",
         {{"url", "c"}, {"urls", {"d", "e"}}},
         [](const Item& i) {
             EXPECT_EQ(i.urls, (std::vector<std::string>{"d", "e"}));
         }},
        {"tags with a number",
         {{"tags", {"y", 3}}},
         [](const Item& i) { EXPECT_EQ(i.tags, (std::vector<std::string>{"x"})); }},
        {"category in the wrong case",
         {{"category", "Login"}, {"title", 5}},
         [](const Item& i) {
             EXPECT_EQ(i.category, ItemCategory::login);
             EXPECT_EQ(i.title, "T");
         }},
        {"known category keeps fields",
         {{"category", "server"}},
         [](const Item& i) {
             EXPECT_EQ(i.category, ItemCategory::server);
             // Changing the category leaves the three fields the base login starts with.
             EXPECT_EQ(i.fields.size(), 3u);
         }},
        {"new field without value and unknown kind",
         {{"fields", {Json::object(), {{"label", 7}}, {{"label", "PIN code"}, {"kind", "nope"}}}}},
         [](const Item& i) {
             ASSERT_EQ(i.fields.size(), 4u);
             EXPECT_EQ(i.fields[3].label, "PIN code");
             EXPECT_EQ(i.fields[3].value, "");
             EXPECT_EQ(i.fields[3].kind, FieldKind::text);
         }},
        {"fields array with a non-object",
         {{"fields", {{{"label", "a"}}, "b"}}},
         [](const Item& i) { EXPECT_EQ(i.fields.size(), 3u); }},
        {"fields entry wins over password",
         {{"password", "p1"}, {"fields", {{{"label", "Password"}, {"value", "p2"}}}}},
         [](const Item& i) { EXPECT_EQ(i.password(), "p2"); }},
        {"flags, dates and ids are not touched",
         {{"id", "X"},
          {"agentAccess", true},
          {"favorite", true},
          {"updatedAt", "2030-01-01T00:00:00Z"}},
         [&](const Item& i) { EXPECT_EQ(i, base); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Item item = base;
        ItemProjection::apply(c.changes, item);
        c.check(item);
    }
}

TEST(ItemProjection, GenerateReadsTheOptionsObject) {
    EXPECT_EQ(ItemProjection::options(Json::object()), GeneratorOptions{});
    // Zero words selects random mode, whose default length is 20.
    EXPECT_EQ(ItemProjection::generate({{"words", 0}}).size(), 20u);

    // Five words are joined with four hyphens.
    std::string passphrase = ItemProjection::generate({{"words", 5}, {"digits", false}});
    EXPECT_EQ(std::count(passphrase.begin(), passphrase.end(), '-'), 4);

    GeneratorOptions read =
        ItemProjection::options({{"words", -2}, {"length", 12}, {"symbols", false}, {"digits", 1}});
    EXPECT_EQ(read.mode, GeneratorOptions::Mode::random);
    EXPECT_EQ(read.length, 12);
    EXPECT_FALSE(read.symbols);
    EXPECT_TRUE(read.digits);  // a number is not a Boolean
    // A non-integer length is ignored and the default of 20 stays.
    EXPECT_EQ(ItemProjection::options({{"length", 12.5}}).length, 20);
}
