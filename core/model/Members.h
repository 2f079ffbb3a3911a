#pragma once
// The one description of a record's members that every reader and writer of
// its JSON form walks: the tree form (MemberJson: toJson, fromJson) and the
// vault file's text form (VaultText). A member added to a record and to its
// description is written and read by all of them; a description that misses
// a member of its record, or names one twice, does not compile
// (describesAll).
//
// A record describes itself with `static constexpr auto members()`, a
// std::tuple of Member values in declared order (the order readers take the
// keys in, and so the order in which their errors are found).
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/common/Date.h"

namespace Members {

// What a reader makes of a key that is missing or null.
enum class Missing {
    fails,   // the record cannot be read
    empty,   // the member keeps its default: "", false, [], absent
    now,     // the time of reading (a date)
    sameAs,  // the value of the member `fallback`, read before this one
};

// How a value is written. Plain: as its type says (a string, a Boolean, a
// date, a list of those or of described records); an optional value is left
// out while absent and read as absent when missing.
struct Plain {};
// A string holding a UUID, read in either case and kept in upper case.
struct UuidText {};
// An enumeration written as its raw value; an unknown raw value fails the
// read with `unknown` followed by that value.
template <typename Enum>
struct RawText {
    std::optional<Enum> (*fromRaw)(std::string_view);
    const char* unknown;
};

template <typename Record, typename Value, typename Kind = Plain>
struct Member {
    using Type = Value;
    const char* key;  // the JSON key
    Value Record::*pointer;
    Missing missing = Missing::fails;
    Kind kind{};
    Value Record::*fallback = nullptr;  // for Missing::sameAs
};

template <typename Record, typename Value>
constexpr Member<Record, Value> plain(const char* key, Value Record::*pointer,
                                      Missing missing = Missing::fails) {
    return {key, pointer, missing};
}

template <typename Record>
constexpr Member<Record, std::string, UuidText> uuid(const char* key,
                                                     std::string Record::*pointer) {
    return {key, pointer};
}

template <typename Record, typename Enum>
constexpr Member<Record, Enum, RawText<Enum>> raw(const char* key, Enum Record::*pointer,
                                                  std::optional<Enum> (*fromRaw)(std::string_view),
                                                  const char* unknown) {
    return {key, pointer, Missing::fails, {fromRaw, unknown}};
}

template <typename Record>
constexpr Member<Record, Date> sameAs(const char* key, Date Record::*pointer,
                                      Date Record::*fallback) {
    return {key, pointer, Missing::sameAs, {}, fallback};
}

template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <typename T>
inline constexpr bool isList = false;
template <typename T>
inline constexpr bool isList<std::vector<T>> = true;

template <typename Kind>
inline constexpr bool isRawText = false;
template <typename Enum>
inline constexpr bool isRawText<RawText<Enum>> = true;

template <typename Record>
concept Described = requires {
    Record::members();
};

template <typename Record>
inline constexpr auto of = Record::members();

template <typename Record>
inline constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(of<Record>)>>;

// f(member) for each member, in declared order.
template <typename Record, typename F>
constexpr void forEach(F&& f) {
    std::apply([&](const auto&... member) { (f(member), ...); }, of<Record>);
}

// The declared positions of the members in the order of their keys, as a
// writer of sorted objects puts them.
template <typename Record>
inline constexpr std::array<std::size_t, count<Record>> sortedOrder = [] {
    auto keys = std::apply(
        [](const auto&... member) {
            return std::array<std::string_view, count<Record>>{std::string_view(member.key)...};
        },
        of<Record>);
    std::array<std::size_t, count<Record>> order{};
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}();

// f(member, position) for each member in the order of their keys; position is
// the declared one, as a std::integral_constant.
template <typename Record, typename F>
void forEachSorted(F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(
             std::get<sortedOrder<Record>[I]>(of<Record>),
             std::integral_constant<std::size_t, sortedOrder<Record>[I]> {}),
         ...);
    }
    (std::make_index_sequence<count<Record>>{});
}

// f(member, position) for the member whose key is `key`; false when none is.
template <typename Record, typename F>
bool find(std::string_view key, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (
            (key == std::get<I>(of<Record>).key ? (f(std::get<I>(of<Record>), I), true) : false) ||
            ...);
    }
    (std::make_index_sequence<count<Record>>{});
}

namespace detail {

// Converts to anything: counts the members of an aggregate by how many of
// these it can be built from.
struct Anything {
    template <typename T>
    operator T() const;
};

template <typename Record, std::size_t... I>
constexpr bool buildsFrom(std::index_sequence<I...>) {
    return requires {
        Record{(void(I), Anything{})...};
    };
}

template <typename Record, std::size_t N = 0>
constexpr std::size_t aggregateSize() {
    if constexpr (buildsFrom<Record>(std::make_index_sequence<N + 1>{}))
        return aggregateSize<Record, N + 1>();
    else
        return N;
}

template <typename A, typename B>
constexpr bool samePointer(const A& a, const B& b) {
    if constexpr (std::is_same_v<decltype(a.pointer), decltype(b.pointer)>)
        return a.pointer == b.pointer;
    else
        return false;
}

constexpr bool plainKey(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

template <typename Record, typename M>
constexpr bool wellFormed(const M& member) {
    using Value = typename M::Type;
    if (!plainKey(member.key)) return false;
    if (isOptional<Value> && member.missing != Missing::empty) return false;
    if (member.missing == Missing::now && !std::is_same_v<Value, Date>) return false;
    if ((member.missing == Missing::sameAs) != (member.fallback != nullptr)) return false;
    std::size_t sameKey = 0, samePlace = 0;
    std::apply(
        [&](const auto&... other) {
            ((sameKey += std::string_view(other.key) == member.key), ...);
            ((samePlace += samePointer(other, member)), ...);
        },
        of<Record>);
    return sameKey == 1 && samePlace == 1;
}

}  // namespace detail

// True when the description names each member of the record exactly once,
// under a distinct key made of letters and digits, with a reading rule that
// fits its type.
template <typename Record>
constexpr bool describesAll() {
    bool each = std::apply(
        [](const auto&... member) { return (detail::wellFormed<Record>(member) && ...); },
        of<Record>);
    return each && count<Record> == detail::aggregateSize<Record>();
}

}  // namespace Members
