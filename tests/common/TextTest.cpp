#include <gtest/gtest.h>

#include "core/common/PercentDecoding.h"
#include "core/common/Utf8.h"

using PercentDecoding::Stray;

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

TEST(PercentDecoding, StrayPercentsAndUtf8) {
    EXPECT_EQ(PercentDecoding::decode("my%20bank%2Fhome", Stray::invalid), "my bank/home");
    EXPECT_EQ(PercentDecoding::decode("a+b", Stray::invalid), "a+b");
    EXPECT_EQ(PercentDecoding::decode("%C3%A9", Stray::invalid), "\xC3\xA9");
    for (const char* stray : {"%", "a%2", "%zz", "100%"}) {
        EXPECT_EQ(PercentDecoding::decode(stray, Stray::invalid), std::nullopt) << stray;
        EXPECT_EQ(PercentDecoding::decode(stray, Stray::literal), stray) << stray;
    }
    EXPECT_EQ(PercentDecoding::decode("%FF", Stray::literal), std::nullopt);
}
