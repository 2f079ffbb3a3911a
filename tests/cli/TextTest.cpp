// psr's own text helpers, where the binary's behaviour does not show them.
#include <gtest/gtest.h>

#include "cli/MachineName.h"
#include "cli/Text.h"

// The comparison folds full Unicode case, not only ASCII: ß matches SS and final sigma matches Σ.
// Accents still count, so é differs from e.
TEST(Text, EqualsIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case& c : std::vector<Case>{
             {"GitHub", "github", true},
             {"GitHub", "GitHub Enterprise", false},
             {"", "", true},
             {"Ölkonto", "ÖLKONTO", true},
             {"ΣΟΦΊΑ", "σοφία", true},
             {"ΟΔΟΣ", "οδος", true},  // final sigma
             {"Straße", "STRASSE", true},
             {"Привет", "пРИВЕТ", true},
             {"é", "e", false},
             {"a\xff", "A\xff", true},  // malformed bytes compare as themselves
             {"a\xff", "a\xfe", true},  // ... both reading as U+FFFD
         }) {
        // The streamed pair names the failing row, since one loop runs every case.
        EXPECT_EQ(Text::equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

// prettyHostname takes the PRETTY_HOSTNAME entry from machine-info text and strips single or
// double quotes and backslash escapes. An empty value or a commented-out line gives no name, and
// when the entry repeats the last one wins.
TEST(MachineName, PrettyHostnameFromMachineInfo) {
    struct Case {
        const char* text;
        std::optional<std::string> name;
    };
    for (const Case& c : std::vector<Case>{
             {"PRETTY_HOSTNAME=Laptop\n", "Laptop"},
             {"CHASSIS=laptop\nPRETTY_HOSTNAME=\"Anna's Laptop\"\nDEPLOYMENT=x\n", "Anna's Laptop"},
             {"PRETTY_HOSTNAME='Büro \"PC\"'", "Büro \"PC\""},
             {"PRETTY_HOSTNAME=\"a \\\"b\\\"\"", "a \"b\""},
             {"PRETTY_HOSTNAME=\n", std::nullopt},
             {"# PRETTY_HOSTNAME=Commented\nICON_NAME=computer\n", std::nullopt},
             {"PRETTY_HOSTNAME=One\nPRETTY_HOSTNAME=Two\n", "Two"},
         }) {
        EXPECT_EQ(MachineName::prettyHostname(c.text), c.name) << c.text;
    }
}
