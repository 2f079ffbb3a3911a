/*
 * Formats dates and integers for display in the user's locale through ICU. userLocale picks a
 * locale name from the POSIX environment, the one-argument overloads pass it on, and icuLocale
 * swaps any name ICU cannot read for en_US. Each formatter falls back to locale-free text when ICU
 * fails. Nothing is cached, so every call rereads the environment and builds a new formatter.
 */
#include "core/vuvovidori/LocaleFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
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
    return value ? std::string_view(value) : std::string_view();
}

icu::Locale icuLocale(const std::string& id) {
    icu::Locale locale(id.c_str());
    return locale.isBogus() ? icu::Locale(fallbackLocale) : locale;
}

}  // namespace

// POSIX precedence: with LC_ALL unset, LC_TIME=fr_FR and LANG=en_GB, a time lookup gives fr_FR and
// a numeric one gives en_GB.
std::string userLocale(Category category) {
    std::string_view chosen = environment("LC_ALL");
    if (chosen.empty()) chosen = environment(category == Category::time ? "LC_TIME" : "LC_NUMERIC");
    if (chosen.empty()) chosen = environment("LANG");
    // "de_DE.UTF-8@euro": the codeset and the modifier mean nothing to ICU.
    std::string_view name = chosen.substr(0, chosen.find_first_of(".@"));
    // A value that starts with '.' or '@' trims to empty and also gets the fallback.
    if (name.empty() || name == "C" || name == "POSIX") return fallbackLocale;
    return std::string(name);
}

std::string mediumDate(Date date) {
    return mediumDate(date, userLocale(Category::time));
}

std::string mediumDate(Date date, const std::string& locale) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(locale)));
    if (!format) return IsoDate::format(date);
    // The day shown is the one in the process's default time zone.
    format->adoptTimeZone(icu::TimeZone::createDefault());
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millis.count()), text);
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
    // On an ICU error the plain std::to_string digits are returned, without grouping.
    if (U_FAILURE(status)) return std::to_string(value);
    return toUtf8(text);
}

}  // namespace LocaleFormat
