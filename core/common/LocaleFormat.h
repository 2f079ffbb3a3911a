#pragma once
// Dates and numbers as the user reads them: ICU's locale data for the locale
// that the process environment names, and the user's time zone. The C
// library's locales are not used, since many machines install none but C.
#include <unicode/datefmt.h>

#include <cstdint>
#include <string>

#include "core/common/Date.h"

namespace LocaleFormat {

enum class Category { time, numeric };

// The ICU locale id ("de_DE") that the environment chooses for a category:
// the first non-empty of LC_ALL, then LC_TIME or LC_NUMERIC, then LANG, with
// its codeset and modifier dropped ("de_DE.UTF-8@euro" → "de_DE"). "en_US"
// when none is set or the one chosen is C or POSIX (with any codeset).
std::string userLocale(Category category);

// Gives `format` the Gregorian rules for every date when its calendar is a
// Gregorian one (ICU's switches to the Julian calendar before 15 October
// 1582), so that a date read or written through ICU names the same day as its
// ISO 8601 text. Other calendars (a locale's Buddhist one) stay as they are.
void useGregorianThroughout(icu::DateFormat& format);

// The medium-style date without time ("Mar 31, 2027" in en_US), in the time
// locale and the user's time zone.
std::string mediumDate(Date date);
std::string mediumDate(Date date, const std::string& locale);

// A whole number with the locale's grouping ("1,234,567" in en_US), in the
// numeric locale.
std::string groupedInteger(std::int64_t value);
std::string groupedInteger(std::int64_t value, const std::string& locale);

}  // namespace LocaleFormat
