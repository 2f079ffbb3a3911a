#pragma once
// JSON conventions shared by every subsystem.
//
// `Json` keeps object keys in a std::map, so every object written is sorted by
// key at every level. Three ways of reading members are offered:
//  - strict:  the key must be present, non-null and of the right type;
//  - lenient: a missing or null key takes a default, a wrong type fails;
//  - loose:   a missing, null or wrongly typed member counts as absent.
// Failures are nlohmann::json exceptions (out_of_range for a missing key,
// type_error for a wrong type); callers that map them to their own errors
// catch nlohmann::json::exception.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

namespace JsonText {
// Compact text: no white space between tokens, UTF-8 kept as is.
std::string compact(const Json& value);
// Indented text (two spaces, one member per line) for files people read.
std::string pretty(const Json& value);
// The deepest nesting of arrays and objects that the readers accept, the
// outermost value being the first level. Copying and writing a Json recurse
// once a level, so text nested deeper (a million levels fit in one request)
// could overflow the stack wherever it is copied or answered.
inline constexpr int maxDepth = 256;
// How deep arrays and objects nest in JSON text, the outermost value being
// the first level; brackets inside strings do not count. Any text has an
// answer, whether or not it is JSON.
int depth(std::string_view text);
// Parses text; throws nlohmann::json::parse_error on malformed input and on
// nesting deeper than maxDepth.
Json parse(std::string_view text);
// The parsed text, or nothing where parse() would throw.
std::optional<Json> tryParse(std::string_view text);
}  // namespace JsonText

namespace JsonRead {
// Type checks used by all three readers. A JSON number with a fraction is not
// an integer; a number is not a Boolean.
bool isInteger(const Json& value);

// Strict readers: throw when the key is missing, null or of another type.
const Json& member(const Json& object, const char* key);
std::string string(const Json& object, const char* key);
bool boolean(const Json& object, const char* key);
std::int64_t integer(const Json& object, const char* key);
const Json& array(const Json& object, const char* key);
const Json& object(const Json& object, const char* key);

// Lenient readers: missing or null yields nullopt; a wrong type throws.
std::optional<std::string> optString(const Json& object, const char* key);
std::optional<bool> optBoolean(const Json& object, const char* key);
std::optional<std::int64_t> optInteger(const Json& object, const char* key);
const Json* optArray(const Json& object, const char* key);
const Json* optMember(const Json& object, const char* key);  // missing or null → nullptr

// Loose readers: a wrong type counts as absent; never throw.
std::optional<std::string> looseString(const Json& object, const char* key);
std::optional<bool> looseBoolean(const Json& object, const char* key);
std::optional<std::int64_t> looseInteger(const Json& object, const char* key);
const Json* looseArray(const Json& object, const char* key);
const Json* looseObject(const Json& object, const char* key);

// Throws the type error that the readers throw, for callers' own checks.
[[noreturn]] void typeError(const Json& value, const std::string& what);
}  // namespace JsonRead
