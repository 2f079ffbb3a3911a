#include <gtest/gtest.h>

#include "core/common/Utf8.h"

TEST(Utf8, StrictValidity) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},           // é
        {"\xF0\x9F\x91\x8D", true},   // 👍
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // a lone continuation byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8::isValid(c.text), c.valid) << c.text;
}

TEST(Utf8, SequenceLengthAndScalar) {
    struct Case {
        std::string text;
        std::size_t length;
        char32_t scalar;
    } cases[] = {
        {"", 0, 0},
        {std::string("\0", 1), 1, 0},
        {"A", 1, 'A'},
        {"\xC3\xA9x", 2, 0xE9},  // é, then more text
        {"\xE2\x80\xA8", 3, 0x2028},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x9F\x91\x8D", 4, 0x1F44D},   // 👍
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},  // the last scalar
        {"\xC3", 0, 0},                     // cut short
        {"\xE2\x80", 0, 0},                 // cut short
        {"\xC3(", 0, 0},                    // no continuation byte
        {"\xC0\xAF", 0, 0},                 // overlong '/'
        {"\xC1\xBF", 0, 0},                 // overlong
        {"\xE0\x9F\xBF", 0, 0},             // overlong
        {"\xF0\x8F\xBF\xBF", 0, 0},         // overlong
        {"\xED\xA0\x80", 0, 0},             // a surrogate
        {"\xED\xBF\xBF", 0, 0},             // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},         // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},         // above U+10FFFF
        {"\x80", 0, 0},                     // a lone continuation byte
        {"\xFF", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8::sequenceLength(c.text), c.length) << c.text;
        char32_t scalar = 0;
        EXPECT_EQ(Utf8::decodeFirst(c.text, scalar), c.length) << c.text;
        EXPECT_EQ(scalar, c.scalar) << c.text;
    }
}

TEST(Utf8, MalformedBytesDecodeOneByOneAsReplacement) {
    struct Case {
        std::string text;
        std::u32string scalars;
        std::size_t firstInvalid;
    } cases[] = {
        {"a\xC3\xA9z", U"a\u00E9z", std::string::npos},
        {"a\xE2\x80", U"a\uFFFD\uFFFD", 1},            // a cut-short sequence, byte by byte
        {"\xC0\xAF/", U"\uFFFD\uFFFD/", 0},            // overlong
        {"x\xED\xA0\x80", U"x\uFFFD\uFFFD\uFFFD", 1},  // a surrogate
        {"\xF0\x9F\x91\x8D\x8D", U"\U0001F44D\uFFFD", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8::decode(c.text), c.scalars) << c.text;
        EXPECT_EQ(Utf8::firstInvalid(c.text), c.firstInvalid) << c.text;
        EXPECT_EQ(Utf8::isValid(c.text), c.firstInvalid == std::string::npos) << c.text;
    }
    // Encoding is the inverse on scalars; what no UTF-8 can hold becomes U+FFFD.
    EXPECT_EQ(Utf8::encode(U"a\u00E9\u2028\U0001F44D"), "a\xC3\xA9\xE2\x80\xA8\xF0\x9F\x91\x8D");
    EXPECT_EQ(Utf8::encode(std::u32string{0xD800, 0x110000}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceKeepingTheBytesBetween) {
    struct Case {
        std::string text, trimmed;
    } cases[] = {
        {" \t\r\n tok en\n\u00A0\u3000", "tok en"},
        {"\u2028\n", ""},
        {"\u0085\u1680x\u2000\u200A\u202F\u205F", "x"},
        {"\u180Ex\u200B", "\u180Ex\u200B"},  // neither is white space
        {" \xE2\x80 ", "\xE2\x80"},          // a cut-short sequence is no space
        {"\xE2\x80\xA8\xA8", "\xA8"},        // a stray byte after a space is no space
        {"x\xA8\xE2\x80\xA8", "x\xA8"},
        {" a\xFF b ", "a\xFF b"},  // malformed bytes between stay
        {"\xC2\xA0", ""},
        {"\xC2", "\xC2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8::trimWhitespace(c.text), c.trimmed) << c.text;
}
