/*
 * Formats dates and whole numbers with ICU for a locale id taken from the process environment.
 * userLocale picks the id, icuLocale turns it into an ICU locale, and each formatter falls back to
 * locale-free text (the ISO date, std::to_string) when ICU cannot build the formatter or fails to
 * format.
 */
#include "core/common/LocaleFormat.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace LocaleFormat {

namespace {

constexpr const char* fallbackLocale = "en_US";

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The value of an environment variable, treating unset and empty alike.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, and that becomes an empty view, so the callers'
    // empty() tests treat unset and empty alike.
    return value ? std::string_view(value) : std::string_view();
}

icu::Locale icuLocale(const std::string& id) {
    icu::Locale locale(id.c_str());
    // An id that ICU marks bogus is replaced by the fallback locale.
    return locale.isBogus() ? icu::Locale(fallbackLocale) : locale;
}

}  // namespace

std::string userLocale(Category category) {
    std::string_view chosen = environment("LC_ALL");
    if (chosen.empty()) chosen = environment(category == Category::time ? "LC_TIME" : "LC_NUMERIC");
    if (chosen.empty()) chosen = environment("LANG");
    // "de_DE.UTF-8@euro": the codeset and the modifier mean nothing to ICU.
    std::string_view name = chosen.substr(0, chosen.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") return fallbackLocale;
    return std::string(name);
}

void useGregorianThroughout(icu::DateFormat& format) {
    const icu::Calendar* current = format.getCalendar();
    // A missing calendar or a non-Gregorian one is left unchanged.
    if (!current || std::strcmp(current->getType(), "gregorian") != 0) return;
    std::unique_ptr<icu::GregorianCalendar> calendar(
        static_cast<icu::GregorianCalendar*>(current->clone()));
    if (!calendar) return;
    UErrorCode status = U_ZERO_ERROR;
    // A change date of U_DATE_MIN means no date falls before the switch, so Julian rules never
    // apply.
    calendar->setGregorianChange(U_DATE_MIN, status);
    // The format takes ownership only on success. Otherwise unique_ptr deletes the clone.
    if (U_SUCCESS(status)) format.adoptCalendar(calendar.release());
}

std::string mediumDate(Date date) {
    return mediumDate(date, userLocale(Category::time));
}

std::string mediumDate(Date date, const std::string& locale) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(locale)));
    // When ICU gives no formatter, the ISO text is returned instead.
    if (!format) return IsoDate::format(date);
    // Uses the process's default time zone, replacing the one the format had.
    format->adoptTimeZone(icu::TimeZone::createDefault());
    useGregorianThroughout(*format);
    icu::UnicodeString text;
    format->format(unixMilliseconds(date), text);
    return toUtf8(text);
}

std::string groupedInteger(std::int64_t value) {
    return groupedInteger(value, userLocale(Category::numeric));
}

std::string groupedInteger(std::int64_t value, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto text = icu::number::NumberFormatter::withLocale(icuLocale(locale))
                    .formatInt(value, status)
                    .toString(status);
    // On any ICU failure, the plain decimal digits are returned without grouping.
    if (U_FAILURE(status)) return std::to_string(value);
    return toUtf8(text);
}

}  // namespace LocaleFormat
