#pragma once
// Instants, and their ISO 8601 internet date-time text in UTC with whole
// seconds and a trailing Z ("2026-12-12T15:48:17Z").
//
// A Date counts microseconds since 1970-01-01T00:00:00Z in 64 bits: about
// 292,000 years either way, so every instant the text form can write (the
// years 0001 to 9999) is held, and adding days or years to any of them cannot
// overflow.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Json.h"

using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

namespace IsoDate {
// The first and last whole seconds the text form can write:
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
inline constexpr Date earliest{std::chrono::seconds(-62'135'596'800)};
inline constexpr Date latest{std::chrono::seconds(253'402'300'799)};

// Writes whole seconds (fractions are dropped, rounding towards the past).
// A date outside earliest ... latest is written as the nearer of the two:
// only a clock set beyond the year 9999 makes one.
std::string format(Date date);
// Appends the same text to `out`, without a string of its own (dates are
// written for every item on every save).
void appendTo(std::string& out, Date date);
// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM"/"-HH:MM" offset,
// optionally with fractional seconds (dropped). nullopt for anything else,
// and for instants outside earliest ... latest (an offset can carry a text
// in the year 0001 or 9999 past either end).
std::optional<Date> parse(std::string_view text);
// The date truncated to whole seconds, as it reads back after a save.
Date truncate(Date date);

// JSON form: a string in the format above. fromJson throws
// nlohmann::json::type_error for a non-string or a text not in that form.
Json toJson(Date date);
Date fromJson(const Json& value);
}  // namespace IsoDate

// Whole seconds since 1970-01-01T00:00:00Z, rounding towards the past.
std::int64_t unixSeconds(Date date);
// The instant that many seconds after 1970-01-01T00:00:00Z; a count beyond
// what a Date holds gives its first or last instant rather than wrapping.
Date fromUnixSeconds(std::int64_t seconds);

// Milliseconds since 1970-01-01T00:00:00Z as a floating-point number, the
// form date libraries such as ICU count in.
double unixMilliseconds(Date date);
// The instant of such a count, rounded to the nearest millisecond; nullopt
// for a count that is not finite or lies outside IsoDate::earliest ...
// IsoDate::latest.
std::optional<Date> fromUnixMilliseconds(double milliseconds);
