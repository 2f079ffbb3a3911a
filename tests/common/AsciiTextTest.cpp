#include <gtest/gtest.h>

#include "core/common/AsciiText.h"

TEST(AsciiText, LowerChangesOnlyTheLettersAToZ) {
    struct Case {
        std::string text, lower;
    } cases[] = {
        {"", ""},
        {"AbC-XyZ_09", "abc-xyz_09"},
        {"@[`{", "@[`{"},                            // the neighbours of A-Z and a-z
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // ÉTÉ: only the T changes
        {"\xCE\xA3", "\xCE\xA3"},                    // Σ stays
        {std::string("A\0B", 3), std::string("a\0b", 3)},
        {"\xFF\xC0Z", "\xFF\xC0z"},  // bytes that are not UTF-8 pass through
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsciiText::lower(c.text), c.lower) << c.text;
        // Sixteen and more bytes take the wide path where there is one.
        std::string wide = c.text + std::string(20, 'Q') + c.text;
        std::string expected = c.lower + std::string(20, 'q') + c.lower;
        std::string out(wide.size(), '\0');
        bool ascii = AsciiText::isAscii(c.text);
        EXPECT_EQ(AsciiText::lowerIfAscii(wide.data(), wide.size(), out.data()), ascii) << c.text;
        if (ascii) {
            EXPECT_EQ(out, expected) << c.text;
        }
    }
}

TEST(AsciiText, ComparesIgnoringCaseOfAsciiLettersOnly) {
    struct Case {
        const char *a, *b;
        bool equal, aStartsWithB;
    } cases[] = {
        {"Bearer", "bearer", true, true},
        {"BEARER x", "bearer", false, true},
        {"Beare", "bearer", false, false},
        {"@", "`", false, false},
        {"[", "{", false, false},
        {"\xC3\x89", "\xC3\xA9", false, false},  // É and é differ outside ASCII
        {"", "", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsciiText::equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(AsciiText::equalsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
        EXPECT_EQ(AsciiText::startsWithIgnoringCase(c.a, c.b), c.aStartsWithB) << c.a;
    }
}

TEST(AsciiText, TrimsSpacesAndTabsOnly) {
    struct Case {
        const char *text, *trimmed;
    } cases[] = {
        {"", ""},
        {" \t ", ""},
        {"\t a b \t", "a b"},
        {"\na\r", "\na\r"},                          // line breaks stay
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // so does a no-break space
        {"x", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsciiText::trimSpacesAndTabs(c.text), c.trimmed) << c.text;
}
