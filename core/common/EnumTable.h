#pragma once
// Lookups over the constant table of an enumeration whose cases have a text
// form (the JSON and wire form). A table is an array of entries, one per case
// in declaration order, each with the case as `value` and its text as `raw`;
// an entry may carry more facts about its case (a title, a weight). Keeping
// every fact of a case in one entry means a new case is one edit, and
// `inCaseOrder` lets a static_assert prove each entry sits at its case's index.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace EnumTable {

// The entry of a table that holds nothing but the text.
template <typename E>
struct Entry {
    E value;
    std::string_view raw;
};

template <typename Table>
using CaseOf = std::remove_cvref_t<decltype(std::declval<const Table&>()[0].value)>;

template <typename Table>
constexpr std::size_t countOf() {
    if constexpr (std::is_array_v<Table>)
        return std::extent_v<Table>;
    else
        return std::tuple_size_v<Table>;
}

// Whether the entries list every case from 0 up, in declaration order.
template <typename Table>
constexpr bool inCaseOrder(const Table& table) {
    std::size_t index = 0;
    for (const auto& candidate : table)
        if (static_cast<std::size_t>(candidate.value) != index++) return false;
    return true;
}

// The entry of `value`; the table must be in case order.
template <typename Table>
constexpr const auto& entry(const Table& table, CaseOf<Table> value) {
    return table[static_cast<std::size_t>(value)];
}

// The text of `value`; the table must be in case order.
template <typename Table>
constexpr std::string_view raw(const Table& table, CaseOf<Table> value) {
    return entry(table, value).raw;
}

// The case whose text is exactly `raw` (case-sensitive), or nullopt.
template <typename Table>
constexpr std::optional<CaseOf<Table>> fromRaw(const Table& table, std::string_view raw) {
    for (const auto& candidate : table)
        if (candidate.raw == raw) return candidate.value;
    return std::nullopt;
}

// Every case, in table order.
template <typename Table>
constexpr auto cases(const Table& table) {
    std::array<CaseOf<Table>, countOf<Table>()> all{};
    std::size_t i = 0;
    for (const auto& candidate : table)
        all[i++] = candidate.value;
    return all;
}

}  // namespace EnumTable
