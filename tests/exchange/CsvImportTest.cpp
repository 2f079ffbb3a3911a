#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/Clock.h"
#include "core/common/Uuid.h"
#include "core/exchange/Importer.h"

namespace {

const Date importTime = *IsoDate::parse("2025-03-01T09:30:00Z");

// What one imported login should hold; fields are read through the derived
// accessors, which is how the rest of the system sees them.
struct Expected {
    std::string title;
    std::vector<std::string> urls;
    std::string username;
    std::string password;
    std::string totp;
    std::string notes;
    std::vector<std::string> tags;
};

struct LayoutCase {
    const char* name;
    std::string text;
    std::vector<Expected> items;
};

class ImportLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ImportLayout, ReadsTheColumnsByTheirHeaderNames) {
    const ManualClock clock(importTime);
    const auto items = Importer::importCSV(GetParam().text, "VAULT", clock);
    ASSERT_EQ(items.size(), GetParam().items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const Expected& want = GetParam().items[i];
        SCOPED_TRACE(want.title);
        EXPECT_EQ(item.category, ItemCategory::login);
        EXPECT_EQ(item.title, want.title);
        EXPECT_EQ(item.urls, want.urls);
        EXPECT_EQ(item.username().value_or(""), want.username);
        EXPECT_EQ(item.password().value_or(""), want.password);
        EXPECT_EQ(item.totpSecret().value_or(""), want.totp);
        EXPECT_EQ(item.notes, want.notes);
        EXPECT_EQ(item.tags, want.tags);
    }
}

const LayoutCase layoutCases[] = {
    {"Minimal", "title,username,password\na,b,c\n", {{"a", {}, "b", "c", "", "", {}}}},
    {"HeaderCaseAndPadding",
     " Title ,\tUSERNAME,Password\r\nMail,me,pw\r\n",
     {{"Mail", {}, "me", "pw", "", "", {}}}},
    {"NameAndLoginSynonyms", "name,login\nBank,alice\n", {{"Bank", {}, "alice", "", "", "", {}}}},
    {"Browser",
     "name,url,username,password,note\n"
     "example.com,https://example.com/login,ann,s3cret,\n"
     "Shop,https://shop.test/,bob@shop.test,\"p,w\"\"1\",\"line1\nline2\"\n",
     {{"example.com", {"https://example.com/login"}, "ann", "s3cret", "", "", {}},
      {"Shop", {"https://shop.test/"}, "bob@shop.test", "p,w\"1", "", "line1\nline2", {}}}},
    {"LoginPrefixedColumnsWithFolders",
     "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,"
     "login_totp\n"
     "Work/Email,1,login,Mail,n1,,0,https://mail.test,me,pw,otpauth://totp/x?secret=ABC\n"
     ",,login,Forum,,,0,forum.test,you,pw2,\n",
     {{"Mail",
       {"https://mail.test"},
       "me",
       "pw",
       "otpauth://totp/x?secret=ABC",
       "n1",
       {"Work", "Email"}},
      {"Forum", {"forum.test"}, "you", "pw2", "", "", {}}}},
    {"GroupingAndExtraColumns",
     "url,username,password,totp,extra,name,grouping,fav\n"
     "https://a.test,u,p,JBSWY3DP,note,A,\" Personal / Shared,,Bills \",0\n",
     {{"A", {"https://a.test"}, "u", "p", "JBSWY3DP", "note", {"Personal", "Shared", "Bills"}}}},
    {"LeftmostSynonymWins",
     "email,username,pass,password\nfirst@x.test,second,p1,p2\n",
     {{"Imported login", {}, "first@x.test", "p1", "", "", {}}}},
    {"ShortRowReadsMissingCellsAsEmpty",
     "title,url,username,password,notes\nShort,,u\n",
     {{"Short", {}, "u", "", "", "", {}}}},
    {"TitleFromHostOrDefault",
     "title,url,username\n,https://WWW.Example.COM:8443/path,u1\n,,u2\n,not a url ://,u3\n",
     {{"example.com", {"https://WWW.Example.COM:8443/path"}, "u1", "", "", "", {}},
      {"Imported login", {}, "u2", "", "", "", {}},
      {"Imported login", {"not a url ://"}, "u3", "", "", "", {}}}},
    {"CellsNotTrimmed",
     "title,password\n  Spaced  , pw \n",
     {{"  Spaced  ", {}, "", " pw ", "", "", {}}}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ImportLayout, testing::ValuesIn(layoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ImportCSV, NewItemsAreFreshLoginsOfTheGivenVault) {
    const std::string vaultId = Uuid::make();
    const ManualClock clock(importTime);
    const auto items = Importer::importCSV("title,username\nA,a\nB,b\n", vaultId, clock);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0].id, items[1].id);
    for (const Item& item : items) {
        EXPECT_TRUE(Uuid::isValid(item.id));
        EXPECT_EQ(item.vaultId, vaultId);
        EXPECT_EQ(item.createdAt, importTime);
        EXPECT_EQ(item.updatedAt, importTime);
        EXPECT_FALSE(item.favorite);
        EXPECT_FALSE(item.agentAccess);
        EXPECT_FALSE(item.trashedAt || item.lastUsedAt);
        EXPECT_TRUE(item.history.empty());
        // The login template, filled in place: labels, kinds and order kept.
        ASSERT_EQ(item.fields.size(), 3u);
        EXPECT_EQ(item.fields[0].label, "username");
        EXPECT_EQ(item.fields[0].kind, FieldKind::email);
        EXPECT_EQ(item.fields[1].label, "password");
        EXPECT_EQ(item.fields[1].kind, FieldKind::concealed);
        EXPECT_EQ(item.fields[1].value, "");
        EXPECT_EQ(item.fields[2].label, "one-time password");
        EXPECT_EQ(item.fields[2].kind, FieldKind::totp);
    }
}

TEST(ImportCSV, RowsWithoutCredentialsBecomeNotesOrAreSkipped) {
    const auto items = Importer::importCSV(
        "title,url,username,password,totp,notes,tags\n"
        "Note,https://n.test,,,,secret text,a/b\n"
        "Only title,,,,,,\n"
        "Only code,,,,JBSWY3DP,,\n"
        "Only password,,,pw,,,\n",
        "VAULT");
    ASSERT_EQ(items.size(), 2u);

    const Item& note = items[0];
    EXPECT_EQ(note.category, ItemCategory::secureNote);
    EXPECT_TRUE(note.fields.empty());
    EXPECT_EQ(note.title, "Note");
    EXPECT_EQ(note.urls, std::vector<std::string>{"https://n.test"});
    EXPECT_EQ(note.notes, "secret text");
    EXPECT_EQ(note.tags, (std::vector<std::string>{"a", "b"}));

    EXPECT_EQ(items[1].title, "Only password");
    EXPECT_EQ(items[1].category, ItemCategory::login);
}

TEST(ImportCSV, TextWithoutDataRowsGivesNoItems) {
    for (const char* text : {"", "\n\n", "title,username,password\n", "a,b\n,,\n\n"})
        EXPECT_TRUE(Importer::importCSV(text, "VAULT").empty()) << text;
}

TEST(ImportCSV, AccountsForTheColumnsAndRowsLeftOut) {
    const Importer::CsvImport csv = Importer::read(
        " Folder ,name,password,,Custom Field,\"\",email,username\n"  // line 1
        "Work,A,pw,x,,,a@x.test,\n"                                   // line 2
        "\n"                                                          // line 3, blank
        "Work,Only title,,,,,,\n"                                     // line 4
        "Home,\"Two\nline title\",,,,,,\n"                            // lines 5-6
        "Home,Last,,,,,,u\n",                                         // line 7
        "VAULT");
    EXPECT_TRUE(csv.hasUsableColumn);
    EXPECT_EQ(csv.rows, 4u);
    EXPECT_EQ(csv.header, (std::vector<std::string>{"Folder", "name", "password", "",
                                                    "Custom Field", "", "email", "username"}));
    // The tags come from "Folder"; the user name from "email", the leftmost of its
    // names; an unnamed column counts only when it holds something.
    EXPECT_EQ(csv.unusedColumns,
              (std::vector<std::string>{"column 4", "Custom Field", "username"}));
    EXPECT_EQ(csv.skippedLines, (std::vector<std::size_t>{4, 5, 7}));
    ASSERT_EQ(csv.items.size(), 1u);
    EXPECT_EQ(csv.items[0].tags, std::vector<std::string>{"Work"});
}

TEST(ImportCSV, TellsAFileWithoutKnownColumnsOrRows) {
    struct Case {
        const char* text;
        bool usable;
        std::size_t rows;
    };
    const Case cases[] = {
        {"", false, 0},
        {"title,username,password\n", true, 0},
        {"title;username;password\nA;b;c\n", false, 1},
        {"Site,Login Name,Secret\nA,b,c\n", false, 1},
        {"{\"items\": []}\n", false, 0},
    };
    for (const Case& c : cases) {
        const Importer::CsvImport csv = Importer::read(c.text, "VAULT");
        EXPECT_EQ(csv.hasUsableColumn, c.usable) << c.text;
        EXPECT_EQ(csv.rows, c.rows) << c.text;
    }
    const auto known = Importer::knownHeaders();
    EXPECT_EQ(known.front(), "title");
    EXPECT_EQ(known.back(), "grouping");
    EXPECT_EQ(known.size(), 31u);
}

TEST(ImportCSV, DuplicatesShareCategoryTitleAddressUserNameAndPassword) {
    const auto items = Importer::importCSV(
        "title,url,username,password,notes,tags\n"
        "Mail,https://m.test,me,pw,first,a\n"
        "Mail,https://m.test,me,pw,other notes,b\n"  // same entry, other notes and tags
        "mail,https://m.test,me,pw,,\n"              // title differs in case
        "Mail,https://m.test/x,me,pw,,\n"            // another address
        "Mail,https://m.test,you,pw,,\n"             // another user
        "Mail,https://m.test,me,pw2,,\n"             // another password
        "Mail,https://m.test,,,a note,\n",           // a secure note
        "VAULT");
    ASSERT_EQ(items.size(), 7u);
    EXPECT_TRUE(Importer::isDuplicate(items[0], items[1]));
    for (std::size_t i = 2; i < items.size(); ++i)
        EXPECT_FALSE(Importer::isDuplicate(items[0], items[i])) << i;
}

}  // namespace
