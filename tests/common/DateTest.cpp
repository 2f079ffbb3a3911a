#include <gtest/gtest.h>

#include "core/common/Date.h"

TEST(IsoDate, WritesWholeSecondsInUtc) {
    Date d = fromUnixSeconds(1700000000) + std::chrono::milliseconds(750);
    EXPECT_EQ(IsoDate::format(d), "2023-11-14T22:13:20Z");
    EXPECT_EQ(IsoDate::format(fromUnixSeconds(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(IsoDate::format(fromUnixSeconds(-1) + std::chrono::milliseconds(500)),
              "1969-12-31T23:59:59Z");
}

TEST(IsoDate, RoundTripDropsFractions) {
    Date d = fromUnixSeconds(1700000000) + std::chrono::milliseconds(999);
    EXPECT_EQ(IsoDate::fromJson(IsoDate::toJson(d)), fromUnixSeconds(1700000000));
}

TEST(IsoDate, ParsesOffsetsAndRejectsOtherForms) {
    EXPECT_EQ(IsoDate::parse("2023-11-14T23:13:20+01:00"), fromUnixSeconds(1700000000));
    EXPECT_EQ(IsoDate::parse("2023-11-14T22:13:20.123Z"), fromUnixSeconds(1700000000));
    for (const char* bad :
         {"", "2023-11-14", "2023-11-14T22:13:20", "2023-11-14 22:13:20Z", "2023-02-30T00:00:00Z",
          "2023-11-14T22:13:20Zx", "2023-11-14T24:00:00Z"}) {
        EXPECT_FALSE(IsoDate::parse(bad)) << bad;
    }
    EXPECT_THROW(IsoDate::fromJson(Json(5)), Json::type_error);
}

TEST(IsoDate, WritesTheWholeRangeOfADate) {
    EXPECT_EQ(IsoDate::format(Date::max()), "2262-04-11T23:47:16Z");
    EXPECT_EQ(IsoDate::format(Date::min() + std::chrono::seconds(1)), "1677-09-21T00:12:44Z");
}
