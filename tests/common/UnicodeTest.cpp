/*
 * Tests the Unicode helpers: full case folding, NFKC normalisation, counting and cutting by
 * grapheme clusters, UTF-16 length, and Unicode-aware trimming.
 */
#include <gtest/gtest.h>

#include "core/common/Unicode.h"

TEST(Unicode, CaseInsensitiveComparisonFoldsFully) {
    EXPECT_TRUE(Unicode::equalsIgnoringCase("Password", "PASSWORD"));
    EXPECT_TRUE(Unicode::equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_TRUE(Unicode::equalsIgnoringCase("ΣΊΣΥΦΟΣ", "σίσυφος"));
    EXPECT_FALSE(Unicode::equalsIgnoringCase("password ", "password"));
    EXPECT_TRUE(Unicode::containsIgnoringCase("My BANK account", "bank"));
}

TEST(Unicode, NormalisesCountsAndCuts) {
    EXPECT_EQ(Unicode::nfkc("ﬁ①"), "fi1");
    EXPECT_EQ(Unicode::nfkc("e\u0301"), "\u00e9");
    // e with its combining accent is one cluster and the thumbs-up with its skin tone is another,
    // so with a and b the count is 4.
    EXPECT_EQ(Unicode::graphemeCount("e\u0301👍🏽ab"), 4u);
    EXPECT_EQ(Unicode::graphemePrefix("e\u0301👍🏽ab", 2), "e\u0301👍🏽");
    // The emoji takes a surrogate pair, so with the a it is 3 UTF-16 units.
    EXPECT_EQ(Unicode::utf16Length("a👍"), 3u);
    EXPECT_EQ(Unicode::lower("ÀB"), "àb");
    EXPECT_EQ(Unicode::upper("straße"), "STRASSE");
    EXPECT_EQ(Unicode::trim("\u00a0 x y\n\t"), "x y");
}

// Results must not depend on whether the text is ASCII. Neighbours of the letters such as [ and {
// stay distinct, while non-ASCII forms fold onto ASCII letters. Each pair is tried both ways
// round.
TEST(Unicode, AsciiAndNonAsciiComparisonsAgree) {
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"password", "PassWord", true},
        {"password", "passwor", false},
        {"a[", "A{", false},
        {"kelvin", "\u212Aelvin", true},  // KELVIN SIGN folds to k
        {"ss", "\u00DF", true},           // ß folds to ss
        {"fi", "\uFB01", true},           // the ligature folds to fi
        {"@", "`", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Unicode::equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(Unicode::equalsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}
