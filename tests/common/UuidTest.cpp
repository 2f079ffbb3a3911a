/*
 * Tests Uuid. make gives random version-4 identifiers in upper case and makeLower gives them in
 * lower case. parse accepts either case in the hyphenated 36-character form and returns it in
 * upper case.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/common/AsciiText.h"
#include "core/common/Uuid.h"

TEST(Uuid, MakesDistinctVersion4UpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto id = Uuid::make();
        ASSERT_EQ(id.size(), 36u);
        // Position 14 holds the version digit. Position 19 holds the variant, whose top bits allow
        // only 8, 9, A or B.
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
        EXPECT_EQ(Uuid::parse(id), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
    auto lowerId = Uuid::makeLower();
    EXPECT_EQ(lowerId, AsciiText::lower(lowerId));
    EXPECT_TRUE(Uuid::isValid(lowerId));
}

TEST(Uuid, ParsesEitherCaseToUpper) {
    EXPECT_EQ(Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    for (const char* bad :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", "{E621E1F8-C36C-495A-93FC-0C247A3E6E}"}) {
        // Missing hyphens, a non-hex digit, an extra character and braces are all refused.
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
    EXPECT_THROW(Uuid::fromJson(Json("nope")), Json::type_error);
}
