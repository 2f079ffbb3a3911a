// The CSV files other password managers and browsers write, one small file
// per program in layouts/, each in the column layout that program exports.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/exchange/Importer.h"
#include "core/exchange/TextDecoding.h"

namespace {

// Expected result for one sample file: the first row's login fields, the second row's category,
// and the header names the importer reports as unused, in the order it reports them.
struct LayoutFile {
    const char* file;
    // The first row's login.
    std::string title, url, username, password, totp, notes;
    std::vector<std::string> tags;
    // The second row's category: a login, or a note with neither user name nor password.
    ItemCategory second;
    std::vector<std::string> unused;
};

// Reads the file from LAYOUTS_DIRECTORY, a macro the build defines, in binary mode so bytes and
// line endings reach the decoder unchanged. A file that cannot be opened yields an empty string,
// which the test's first assertion reports.
std::string contents(const std::string& name) {
    std::ifstream in(std::string(LAYOUTS_DIRECTORY) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ManagerLayout : public testing::TestWithParam<LayoutFile> {};

TEST_P(ManagerLayout, ImportsEveryRowAndNamesTheColumnsLeftOut) {
    const LayoutFile& want = GetParam();
    // Decodes the bytes to UTF-8 before the CSV reader sees them, the same path an imported file
    // takes.
    const std::string text = TextDecoding::toUtf8(contents(want.file));
    ASSERT_FALSE(text.empty()) << want.file;
    const Importer::CsvImport csv = Importer::read(text, "VAULT");
    // Every sample must have a recognised column, import with no skipped lines, and give exactly
    // two items. The count assertion stops the test before it indexes items that are not there.
    EXPECT_TRUE(csv.hasUsableColumn);
    EXPECT_EQ(csv.unusedColumns, want.unused);
    EXPECT_TRUE(csv.skippedLines.empty());
    ASSERT_EQ(csv.items.size(), 2u);

    const Item& first = csv.items[0];
    EXPECT_EQ(first.category, ItemCategory::login);
    EXPECT_EQ(first.title, want.title);
    // A field that is absent compares as an empty string, so an empty expectation means the
    // importer stored no value or an empty one.
    EXPECT_EQ(first.primaryURL().value_or(""), want.url);
    EXPECT_EQ(first.username().value_or(""), want.username);
    EXPECT_EQ(first.password().value_or(""), want.password);
    EXPECT_EQ(first.totpSecret().value_or(""), want.totp);
    EXPECT_EQ(first.notes, want.notes);
    EXPECT_EQ(first.tags, want.tags);
    // The second row tells apart layouts that turn a row with neither user name nor password into
    // a note from layouts that keep every row a login.
    EXPECT_EQ(csv.items[1].category, want.second);
}

// Prefix of the expected TOTP values that are full URIs. Where an expectation is a bare secret,
// the importer must store the column's text without building a URI.
const std::string otp = "otpauth://totp/";
// The third sample expects a title built from host and user name. The last sample expects its
// semicolon-joined tag text as a single tag, so that layout's tags are not split. Unused-column
// lists must match in content and order.
const LayoutFile layoutFiles[] = {
    {"chrome.csv",
     "example.com",
     "https://example.com/login",
     "ann",
     "Chrome-pw-1",
     "",
     "",
     {},
     ItemCategory::login,
     {}},
    {"firefox.csv",
     "accounts.example.com",
     "https://accounts.example.com",
     "ann",
     "Firefox-pw-1",
     "",
     "",
     {},
     ItemCategory::login,
     {"httpRealm", "formActionOrigin", "guid", "timeCreated", "timePasswordChanged",
      "timeLastUsed"}},
    {"safari.csv",
     "example.com (ann)",
     "https://example.com/",
     "ann",
     "Safari-pw-1",
     otp + "example.com:ann?secret=JBFHX9CSUMMI2IFV&issuer=example.com",
     "",
     {},
     ItemCategory::login,
     {}},
    {"bitwarden.csv",
     "Mail",
     "https://mail.test",
     "ann",
     "Bitwarden-pw-1",
     otp + "mail:ann?secret=JBFHX9CSUMMI2IFV",
     "Shared inbox",
     {"Work", "Email"},
     ItemCategory::secureNote,
     {"favorite", "type", "fields", "reprompt"}},
    {"lastpass.csv",
     "Example",
     "https://example.com",
     "ann",
     "LastPass-pw-1",
     "JBFHX9CSUMMI2IFV",
     "",
     {"Personal"},
     ItemCategory::secureNote,
     {"fav"}},
    {"1password.csv",
     "Example",
     "https://example.com",
     "ann",
     "1Password-pw-1",
     "",
     "Recovery codes in the safe",
     {"Personal"},
     ItemCategory::login,
     {"Favorite", "Archived"}},
    {"keepassxc.csv",
     "Example",
     "https://example.com",
     "ann",
     "KeePassXC-pw-1",
     otp + "Example:ann?secret=JBFHX9CSUMMI2IFV&period=30&digits=6&issuer=Example",
     "",
     {},
     ItemCategory::login,
     {"Group", "Icon", "Last Modified", "Created"}},
    {"palisor.csv",
     "Example",
     "https://example.com",
     "ann",
     "Palisor-pw-1",
     "",
     "",
     {"Work;Mail"},
     ItemCategory::secureNote,
     {"category"}},
};

// Names each instance after the file name up to its first dot. The one file whose name begins with
// a digit gets a spelled-out name instead.
INSTANTIATE_TEST_SUITE_P(Programs, ManagerLayout, testing::ValuesIn(layoutFiles),
                         [](const testing::TestParamInfo<LayoutFile>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             return name == "1password" ? std::string("OnePassword") : name;
                         });

}  // namespace
