#pragma once
// Instants, and their ISO 8601 internet date-time text in UTC with whole
// seconds and a trailing Z ("2026-12-12T15:48:17Z").
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Json.h"

using Date = std::chrono::system_clock::time_point;

namespace IsoDate {
// Writes whole seconds (fractions are dropped, rounding towards the past).
std::string format(Date date);
// Appends the same text to `out`, without a string of its own (dates are
// written for every item on every save).
void appendTo(std::string& out, Date date);
// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM"/"-HH:MM" offset,
// optionally with fractional seconds (dropped). nullopt for anything else,
// and for instants a Date cannot hold (before 1678 or after 2261).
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
Date fromUnixSeconds(std::int64_t seconds);
