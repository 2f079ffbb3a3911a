/*
 * Tests PercentDecoding::decode. A percent sign must be followed by two hex digits. Stray::invalid
 * refuses any that is not, Stray::literal keeps it as text, and a plus stays a plus.
 */
#include <gtest/gtest.h>

#include "core/common/PercentDecoding.h"

using PercentDecoding::Stray;

TEST(PercentDecoding, StrayPercentsAndUtf8) {
    EXPECT_EQ(PercentDecoding::decode("my%20bank%2Fhome", Stray::invalid), "my bank/home");
    EXPECT_EQ(PercentDecoding::decode("a+b", Stray::invalid), "a+b");
    EXPECT_EQ(PercentDecoding::decode("%C3%A9", Stray::invalid), "\xC3\xA9");
    for (const char* stray : {"%", "a%2", "%zz", "100%"}) {
        EXPECT_EQ(PercentDecoding::decode(stray, Stray::invalid), std::nullopt) << stray;
        EXPECT_EQ(PercentDecoding::decode(stray, Stray::literal), stray) << stray;
    }
    // Even in literal mode, decoded bytes that are not valid UTF-8 give nothing.
    EXPECT_EQ(PercentDecoding::decode("%FF", Stray::literal), std::nullopt);
}
