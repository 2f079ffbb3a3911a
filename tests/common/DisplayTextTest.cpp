// Stored text shown on a terminal: control characters, bidirectional
// overrides and broken UTF-8 are shown escaped, all else as it is.
#include <gtest/gtest.h>

#include "core/common/DisplayText.h"

TEST(DisplayText, EscapesWhatATerminalWouldObey) {
    struct Case {
        std::string text;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"Plain Title (work) ~!", "Plain Title (work) ~!"},
             {"Ünïcödé 😀 東京", "Ünïcödé 😀 東京"},
             {"\x1b[2Jgone", R"(\x1b[2Jgone)"},
             {"bell\x07", R"(bell\x07)"},
             {"two\r\nlines\ttab", R"(two\x0d\x0alines\x09tab)"},
             {std::string("nul\0byte", 8), R"(nul\x00byte)"},
             {"del\x7f", R"(del\x7f)"},
             {"c1\u0085\u009b31m", R"(c1\u0085\u009b31m)"},
             {"txt.exe\u202egnp", R"(txt.exe\u202egnp)"},
             {"\u202a\u202b\u202c\u202d", R"(\u202a\u202b\u202c\u202d)"},
             {"\u2066\u2067\u2068\u2069", R"(\u2066\u2067\u2068\u2069)"},
             {"\u200e\u2029", "\u200e\u2029"},                     // marks and separators are shown
             {"bad\xff\xc3(\xe2\x82", R"(bad\xff\xc3(\xe2\x82)"},  // not UTF-8
             {"\xed\xa0\x80", R"(\xed\xa0\x80)"},                  // a surrogate
             {"\xc0\xaf", R"(\xc0\xaf)"},                          // overlong
         }) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(DisplayText::escaped(c.text), c.shown);
    }
}
