/*
 * Checks the Date helpers. IsoDate writes and reads whole-second UTC text, and fromUnixSeconds and
 * fromUnixMilliseconds build instants. Every instant between IsoDate::earliest and IsoDate::latest
 * must survive a trip through text. Fractions of a second are dropped on writing. Seconds counts
 * beyond Date's range are clamped to its ends, while millisecond counts outside the text range
 * give no date.
 */
#include <gtest/gtest.h>

#include "core/common/Date.h"

#include <cmath>
#include <cstdint>

using namespace std::chrono_literals;

// Formatting rounds down to the earlier second, even before the epoch. The 750 ms are dropped, and
// half a second after -1 still writes second -1, not second 0.
TEST(IsoDate, WritesWholeSecondsInUtc) {
    Date d = fromUnixSeconds(1700000000) + std::chrono::milliseconds(750);
    EXPECT_EQ(IsoDate::format(d), "2023-11-14T22:13:20Z");
    EXPECT_EQ(IsoDate::format(fromUnixSeconds(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(IsoDate::format(fromUnixSeconds(-1) + std::chrono::milliseconds(500)),
              "1969-12-31T23:59:59Z");
}

// toJson writes the text form, so the 999 ms are lost and fromJson gives back the whole second.
TEST(IsoDate, RoundTripDropsFractions) {
    Date d = fromUnixSeconds(1700000000) + std::chrono::milliseconds(999);
    EXPECT_EQ(IsoDate::fromJson(IsoDate::toJson(d)), fromUnixSeconds(1700000000));
}

// The offset is applied, so +01:00 an hour later on the wall clock is the same instant. Fractions
// are read but dropped. A missing zone, a space separator, trailing text, an impossible day and
// hour 24 are all refused.
TEST(IsoDate, ParsesOffsetsAndRejectsOtherForms) {
    EXPECT_EQ(IsoDate::parse("2023-11-14T23:13:20+01:00"), fromUnixSeconds(1700000000));
    EXPECT_EQ(IsoDate::parse("2023-11-14T22:13:20.123Z"), fromUnixSeconds(1700000000));
    for (const char* bad :
         {"", "2023-11-14", "2023-11-14T22:13:20", "2023-11-14 22:13:20Z", "2023-02-30T00:00:00Z",
          "2023-11-14T22:13:20Zx", "2023-11-14T24:00:00Z"}) {
        EXPECT_FALSE(IsoDate::parse(bad)) << bad;
    }
    // fromJson throws on a non-string instead of returning nothing.
    EXPECT_THROW(IsoDate::fromJson(Json(5)), Json::type_error);
}

TEST(IsoDate, HoldsEveryYearTheTextFormWrites) {
    struct Case {
        const char* text;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"0001-01-01T00:00:00Z", -62135596800}, {"1600-01-01T00:00:00Z", -11676096000},
        {"1677-09-21T00:12:43Z", -9223372037},  // before nanoseconds in 64 bits begin
        {"2262-04-11T23:47:17Z", 9223372037},   // after they end
        {"2603-10-11T11:33:20Z", 20000000000},  {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoDate::format(fromUnixSeconds(c.seconds)), c.text);
        EXPECT_EQ(IsoDate::parse(c.text), fromUnixSeconds(c.seconds)) << c.text;
        EXPECT_EQ(unixSeconds(*IsoDate::parse(c.text)), c.seconds) << c.text;
    }
    EXPECT_EQ(IsoDate::format(IsoDate::earliest), "0001-01-01T00:00:00Z");
    EXPECT_EQ(IsoDate::format(IsoDate::latest), "9999-12-31T23:59:59Z");
    // Days and years added to either end do not overflow.
    EXPECT_LT(IsoDate::earliest - std::chrono::years(1), IsoDate::earliest);
    EXPECT_GT(IsoDate::latest + std::chrono::years(1), IsoDate::latest);
}

TEST(IsoDate, InstantsBeyondTheRangeAreClampedNeverWrapped) {
    // Only a clock set past the year 9999 makes one; it writes the nearer end.
    EXPECT_EQ(IsoDate::format(IsoDate::latest + std::chrono::hours(24)), "9999-12-31T23:59:59Z");
    EXPECT_EQ(IsoDate::format(Date::max()), "9999-12-31T23:59:59Z");
    EXPECT_EQ(IsoDate::format(Date::min()), "0001-01-01T00:00:00Z");
    // INT64_MAX seconds lies far beyond Date, so it clamps to the last whole second Date holds,
    // the floor of Date::max. INT64_MIN clamps to the ceiling of Date::min.
    EXPECT_EQ(fromUnixSeconds(INT64_MAX), std::chrono::floor<std::chrono::seconds>(Date::max()));
    EXPECT_EQ(fromUnixSeconds(INT64_MIN), std::chrono::ceil<std::chrono::seconds>(Date::min()));
}

// Parts of a millisecond are dropped, so 1700000000250.4 gives 250 ms. One millisecond past either
// end, huge values, infinities and NaN all give nullopt.
TEST(IsoDate, MillisecondCountsOutsideTheRangeAreNoDate) {
    // The form date libraries count in.
    EXPECT_EQ(fromUnixMilliseconds(1700000000250.4), fromUnixSeconds(1700000000) + 250ms);
    EXPECT_EQ(fromUnixMilliseconds(-62135596800000.0), IsoDate::earliest);
    EXPECT_EQ(fromUnixMilliseconds(253402300799000.0), IsoDate::latest);
    EXPECT_EQ(unixMilliseconds(IsoDate::latest), 253402300799000.0);
    for (double bad :
         {-62135596800001.0, 253402300799001.0, 1e300, -1e300, HUGE_VAL, -HUGE_VAL, std::nan("")})
        EXPECT_EQ(fromUnixMilliseconds(bad), std::nullopt) << bad;
}
