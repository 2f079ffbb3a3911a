/*
 * Implements the JSON text helpers and the three reader tiers. Parsing first scans the text with
 * depth() and refuses anything nested past maxDepth before nlohmann::json reads it. Strict and
 * lenient readers share find(), which rejects a non-object and treats null as missing. Strict
 * readers call the lenient ones and throw when these return nothing. Loose readers look members up
 * directly and never throw.
 */
#include "core/common/Json.h"

#include <algorithm>

namespace JsonText {

std::string compact(const Json& value) {
    return value.dump();
}

std::string pretty(const Json& value) {
    return value.dump(2);
}

int depth(std::string_view text) {
    int level = 0, deepest = 0;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++level);
        } else if (c == ']' || c == '}') {
            // Stray closers can take level below zero, but only the deepest level reached counts.
            // For [{"a":"[["}] the answer is 2, because the brackets inside the string are
            // ignored.
            --level;
        }
    }
    return deepest;
}

Json parse(std::string_view text) {
    // Checked before parsing, so deeply nested text never reaches the recursive parser. It is
    // reported as parse error 101 at byte 0.
    if (depth(text) > maxDepth)
        throw Json::parse_error::create(
            101, 0, "nested deeper than " + std::to_string(maxDepth) + " levels", nullptr);
    return Json::parse(text.begin(), text.end());
}

std::optional<Json> tryParse(std::string_view text) {
    if (depth(text) > maxDepth) return std::nullopt;
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

}  // namespace JsonText

namespace JsonRead {

namespace {

const Json* find(const Json& object, const char* key) {
    if (!object.is_object()) typeError(object, "expected an object");
    auto it = object.find(key);
    // A null member is treated the same as an absent one, so callers see nullptr for both.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void missing(const Json& object, const char* key) {
    // Thrown as out_of_range 403, with the object attached as context.
    throw Json::out_of_range::create(403, std::string("key '") + key + "' not found", &object);
}

}  // namespace

void typeError(const Json& value, const std::string& what) {
    throw Json::type_error::create(302, what, &value);
}

bool isInteger(const Json& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

const Json& member(const Json& object, const char* key) {
    const Json* found = find(object, key);
    if (!found) missing(object, key);
    return *found;
}

std::string string(const Json& object, const char* key) {
    // Strict readers reuse the lenient ones. A wrong type has already thrown there, so an empty
    // result here means missing or null.
    auto value = optString(object, key);
    if (!value) missing(object, key);
    return *value;
}

bool boolean(const Json& object, const char* key) {
    auto value = optBoolean(object, key);
    if (!value) missing(object, key);
    return *value;
}

std::int64_t integer(const Json& object, const char* key) {
    auto value = optInteger(object, key);
    if (!value) missing(object, key);
    return *value;
}

const Json& array(const Json& object, const char* key) {
    const Json* value = optArray(object, key);
    if (!value) missing(object, key);
    return *value;
}

const Json& object(const Json& object, const char* key) {
    const Json& value = member(object, key);
    // member() has already rejected missing and null, so only the type is left to check.
    if (!value.is_object()) typeError(value, std::string("'") + key + "' is not an object");
    return value;
}

std::optional<std::string> optString(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) typeError(*value, std::string("'") + key + "' is not a string");
    return value->get<std::string>();
}

std::optional<bool> optBoolean(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) typeError(*value, std::string("'") + key + "' is not a Boolean");
    return value->get<bool>();
}

std::optional<std::int64_t> optInteger(const Json& object, const char* key) {
    const Json* value = find(object, key);
    if (!value) return std::nullopt;
    // Unsigned values above INT64_MAX are rejected before the conversion below, which could not
    // hold them.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX) {
        typeError(*value, std::string("'") + key + "' is out of range");
    }
    // Floating-point numbers fail here even when whole, such as 2.0.
    if (!isInteger(*value)) typeError(*value, std::string("'") + key + "' is not an integer");
    return value->get<std::int64_t>();
}

const Json* optArray(const Json& object, const char* key) {
    const Json* value = find(object, key);
    // nullptr passes through for a missing or null member, and only a present value of another
    // type throws.
    if (value && !value->is_array())
        typeError(*value, std::string("'") + key + "' is not an array");
    return value;
}

const Json* optMember(const Json& object, const char* key) {
    return find(object, key);
}

std::optional<std::string> looseString(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    // Null is not a string, so it counts as absent, like any other wrong type.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> looseBoolean(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::int64_t> looseInteger(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !isInteger(*it)) return std::nullopt;
    // An unsigned value past INT64_MAX counts as absent rather than being converted.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    return it->get<std::int64_t>();
}

const Json* looseArray(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

const Json* looseObject(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace JsonRead
