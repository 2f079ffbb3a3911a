/*
 * toJson and fromJson walk a record's member list in declared order and hand each value to write
 * or read. These choose a conversion at compile time from the member's kind and C++ type, and
 * recurse into lists and nested described records. When a key is absent, fromJson applies the
 * member's Missing rule, and `now` is passed down into nested records.
 */
#pragma once
// The JSON tree form of a described record (see Members.h): every member
// under its key, optional ones only when present; reading follows each
// member's Missing rule, and a value of the wrong type, a malformed UUID or
// date, or an unknown raw value throws nlohmann::json::exception.
#include <string>
#include <type_traits>

#include "core/common/Date.h"
#include "core/common/Json.h"
#include "core/common/Uuid.h"
#include "core/model/Members.h"

namespace MemberJson {

// Declared ahead of detail so that write and read can recurse into nested records, such as the
// fields of an item.
template <Members::Described Record>
Json toJson(const Record& record);
// `now` is what a member whose rule is Missing::now takes when missing.
template <Members::Described Record>
Record fromJson(const Json& json, Date now);

namespace detail {

template <typename Value, typename Kind>
Json write(const Kind& kind, const Value& value) {
    // Branch order matters: a UUID is also a std::string, so the kind is tested first; otherwise
    // the UUID would take the plain string branch.
    if constexpr (std::is_same_v<Kind, Members::UuidText>) {
        return Uuid::toJson(value);
    } else if constexpr (Members::isRawText<Kind>) {
        // rawValue is resolved by overloading on the enum type, e.g. FieldKind::totp writes
        // "totp".
        return std::string(rawValue(value));
    } else if constexpr (std::is_same_v<Value, Date>) {
        return IsoDate::toJson(value);
    } else if constexpr (Members::isList<Value>) {
        Json array = Json::array();
        // Each element keeps the member's kind, so a list of described records becomes an array of
        // objects.
        for (const auto& element : value)
            array.push_back(write(kind, element));
        return array;
    } else if constexpr (Members::Described<Value>) {
        return toJson(value);
    } else {
        // Stops the build for any other member type, so a new type needs its own branch here and
        // in read.
        static_assert(std::is_same_v<Value, std::string> || std::is_same_v<Value, bool>,
                      "a member of a type the JSON form does not know");
        return value;
    }
}

// A present, non-null value.
template <typename Value, typename Kind>
Value read(const Kind& kind, const char* key, const Json& value, Date now) {
    if constexpr (std::is_same_v<Kind, Members::UuidText>) {
        return Uuid::fromJson(value);
    } else if constexpr (Members::isRawText<Kind>) {
        if (!value.is_string())
            JsonRead::typeError(value, std::string("'") + key + "' is not a string");
        const std::string& raw = value.get_ref<const std::string&>();
        auto found = kind.fromRaw(raw);
        // Example: category "card" passes the message "unknown category: card".
        if (!found) JsonRead::typeError(value, kind.unknown + raw);
        return *found;
    } else if constexpr (std::is_same_v<Value, Date>) {
        return IsoDate::fromJson(value);
    } else if constexpr (std::is_same_v<Value, std::string>) {
        if (!value.is_string())
            JsonRead::typeError(value, std::string("'") + key + "' is not a string");
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<Value, bool>) {
        if (!value.is_boolean())
            JsonRead::typeError(value, std::string("'") + key + "' is not a Boolean");
        return value.get<bool>();
    } else if constexpr (Members::isList<Value>) {
        using Element = typename Value::value_type;
        if (!value.is_array())
            JsonRead::typeError(value, std::string("'") + key + "' is not an array");
        Value list;
        // Reserves the JSON array's size up front; each described element is read with the same
        // `now`.
        list.reserve(value.size());
        for (const Json& element : value) {
            if constexpr (Members::Described<Element>) {
                list.push_back(fromJson<Element>(element, now));
            } else {
                static_assert(std::is_same_v<Element, std::string>,
                              "a list of a type the JSON form does not know");
                if (!element.is_string())
                    JsonRead::typeError(element, std::string("'") + key + "' holds a non-string");
                list.push_back(element.get<std::string>());
            }
        }
        return list;
    } else {
        // This depends on Value, so it fires only when a type with no branch is actually read.
        static_assert(!sizeof(Value), "a member of a type the JSON form does not know");
    }
}

}  // namespace detail

template <Members::Described Record>
Json toJson(const Record& record) {
    Json json = Json::object();
    Members::forEach<Record>([&](const auto& member) {
        const auto& value = record.*member.pointer;
        // An absent optional writes no key at all, never null.
        if constexpr (Members::isOptional<std::remove_cvref_t<decltype(value)>>) {
            if (value) json[member.key] = detail::write(member.kind, *value);
        } else {
            json[member.key] = detail::write(member.kind, value);
        }
    });
    return json;
}

template <Members::Described Record>
Record fromJson(const Json& json, Date now) {
    using Members::Missing;
    // Starts from default values; Missing::empty members keep them when their key is absent.
    Record record;
    Members::forEach<Record>([&](const auto& member) {
        auto& out = record.*member.pointer;
        using Value = std::remove_cvref_t<decltype(out)>;
        if constexpr (Members::isOptional<Value>) {
            // An optional is assigned only when its key is found, so a missing key leaves it
            // absent.
            if (const Json* value = JsonRead::optMember(json, member.key))
                out =
                    detail::read<typename Value::value_type>(member.kind, member.key, *value, now);
        } else if (member.missing == Missing::fails) {
            out = detail::read<Value>(member.kind, member.key, JsonRead::member(json, member.key),
                                      now);
        } else if (const Json* value = JsonRead::optMember(json, member.key)) {
            out = detail::read<Value>(member.kind, member.key, *value, now);
        } else if (member.missing == Missing::sameAs) {
            out = record.*member.fallback;
        } else if constexpr (std::is_same_v<Value, Date>) {
            if (member.missing == Missing::now) out = now;
        }
    });
    return record;
}

}  // namespace MemberJson
