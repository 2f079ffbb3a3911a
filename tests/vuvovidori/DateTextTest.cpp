// Reading expiry dates as users type them, and writing dates and counts in
// the user's locale.
#include <gtest/gtest.h>

#include "core/common/Date.h"
#include "core/common/LocaleFormat.h"
#include "core/vuvovidori/Vuvovidori.h"
#include "tests/vuvovidori/TestEnvironment.h"

namespace {

// An instant written with its New York offset, the zone the tests run in.
Date at(const char* text) {
    auto date = IsoDate::parse(text);
    EXPECT_TRUE(date) << text;
    return date.value_or(Date{});
}

struct DateCase {
    const char* text;
    bool monthYear;
    const char* expected;
};

TEST(ParseDate, ReadsEachPatternAtLocalMidnight) {
    const DateCase cases[] = {
        {"2027-03-15", false, "2027-03-15T00:00:00-04:00"},
        // Day first before month first; 12/31 is no day-first date, so it
        // falls through to month first.
        {"03/04/2027", false, "2027-04-03T00:00:00-04:00"},
        {"12/31/2027", false, "2027-12-31T00:00:00-05:00"},
        {"2027/01/15", false, "2027-01-15T00:00:00-05:00"},
        {"15 Mar 2027", false, "2027-03-15T00:00:00-04:00"},
        {"Mar 15, 2027", false, "2027-03-15T00:00:00-04:00"},
        {" \t2027-03-15\t ", false, "2027-03-15T00:00:00-04:00"},
        // Month-year dates move to the last day of their month.
        {"03/27", true, "2027-03-31T00:00:00-04:00"},
        {"03/2027", true, "2027-03-31T00:00:00-04:00"},
        {"2027-03", true, "2027-03-31T00:00:00-04:00"},
        {"0327", true, "2027-03-31T00:00:00-04:00"},
        {"03-2027", true, "2027-03-31T00:00:00-04:00"},
        {"02/28", true, "2028-02-29T00:00:00-05:00"},
        {"12/27", true, "2027-12-31T00:00:00-05:00"},
        {"11/39", true, "2039-11-30T00:00:00-05:00"},
    };
    for (const auto& c : cases) {
        auto date = Vuvovidori::parseDate(c.text, c.monthYear);
        EXPECT_EQ(date ? IsoDate::format(*date) : "no date", IsoDate::format(at(c.expected)))
            << c.text << (c.monthYear ? " (month-year)" : "");
    }
}

TEST(ParseDate, RejectsWhatNoPatternTakesWhole) {
    const DateCase cases[] = {
        {"", false, ""},
        {"2027-03-15x", false, ""},  // trailing text
        {"2027-03-15 10:00", false, ""},
        {"31/02/2027", false, ""},  // no 31 February, no month 31
        {"2027-13-01", false, ""},
        {"03/27", false, ""},      // only full-date patterns are tried
        {"2027-03-15", true, ""},  // only month-year patterns are tried
        {"13/27", true, ""},
        {"March 2027", true, ""},
        {"soon", true, ""},
    };
    for (const auto& c : cases) {
        auto date = Vuvovidori::parseDate(c.text, c.monthYear);
        EXPECT_FALSE(date) << c.text << (c.monthYear ? " (month-year)" : "") << " read as "
                           << IsoDate::format(date.value_or(Date{}));
    }
}

TEST(LocaleFormat, ChoosesTheLocaleFromTheEnvironment) {
    using LocaleFormat::Category;
    EXPECT_EQ(LocaleFormat::userLocale(Category::time), "en_US");
    {
        LocaleVariables vars({{"LANG", "de_DE.UTF-8"}});
        EXPECT_EQ(LocaleFormat::userLocale(Category::time), "de_DE");
        EXPECT_EQ(LocaleFormat::userLocale(Category::numeric), "de_DE");
    }
    {
        LocaleVariables vars(
            {{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "fr_FR@euro"}, {"LC_NUMERIC", ""}});
        EXPECT_EQ(LocaleFormat::userLocale(Category::time), "fr_FR");
        EXPECT_EQ(LocaleFormat::userLocale(Category::numeric), "de_DE");
    }
    {
        LocaleVariables vars({{"LC_ALL", "en_GB.UTF-8"}, {"LC_TIME", "fr_FR"}, {"LANG", "de_DE"}});
        EXPECT_EQ(LocaleFormat::userLocale(Category::time), "en_GB");
    }
    for (const char* unnamed : {"C", "C.UTF-8", "POSIX"}) {
        LocaleVariables vars({{"LC_ALL", unnamed}, {"LANG", "de_DE"}});
        EXPECT_EQ(LocaleFormat::userLocale(Category::numeric), "en_US") << unnamed;
    }
}

TEST(LocaleFormat, WritesMediumDatesInTheUserZone) {
    // 03:30 UTC on 1 April is still 31 March in New York.
    Date date = at("2027-04-01T03:30:00Z");
    EXPECT_EQ(LocaleFormat::mediumDate(date), "Mar 31, 2027");
    EXPECT_EQ(LocaleFormat::mediumDate(date, "de_DE"), "31.03.2027");
    EXPECT_EQ(LocaleFormat::mediumDate(date, "en_GB"), "31 Mar 2027");
    LocaleVariables vars({{"LC_TIME", "de_DE.UTF-8"}});
    EXPECT_EQ(LocaleFormat::mediumDate(date), "31.03.2027");
}

TEST(LocaleFormat, DatesBefore1582NameTheDaysOfTheirIsoText) {
    // Gregorian rules throughout, as ISO 8601 counts: no switch to the Julian
    // calendar, whose 4 October 1582 was followed by 15 October.
    const char* const cases[][2] = {
        {"1582-10-04T12:00:00Z", "Oct 4, 1582"},
        {"1000-02-29T12:00:00Z", ""},  // no leap day in a Gregorian 1000
        {"0001-01-01T12:00:00Z", "Jan 1, 1"},
        {"9999-12-31T12:00:00Z", "Dec 31, 9999"},
    };
    for (const auto& c : cases) {
        auto date = IsoDate::parse(c[0]);
        EXPECT_EQ(date ? LocaleFormat::mediumDate(*date) : "", c[1]) << c[0];
    }
    auto before = Vuvovidori::parseDate("1582-10-04", false);
    auto after = Vuvovidori::parseDate("1582-10-15", false);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(*after - *before, std::chrono::days(11));
    EXPECT_EQ(LocaleFormat::mediumDate(*before), "Oct 4, 1582");
}

TEST(LocaleFormat, GroupsWholeNumbers) {
    EXPECT_EQ(LocaleFormat::groupedInteger(1), "1");
    EXPECT_EQ(LocaleFormat::groupedInteger(999), "999");
    EXPECT_EQ(LocaleFormat::groupedInteger(10434004), "10,434,004");
    EXPECT_EQ(LocaleFormat::groupedInteger(10434004, "de_DE"), "10.434.004");
    LocaleVariables vars({{"LC_NUMERIC", "de_CH.UTF-8"}});
    EXPECT_EQ(LocaleFormat::groupedInteger(1234567), "1\u2019234\u2019567");
}

}  // namespace
