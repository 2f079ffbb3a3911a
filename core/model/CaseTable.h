#pragma once
// Lookups over the constant table of an enumeration: one entry per case, in
// declaration order, each with the case as `value` and its JSON text as `raw`.
// Used by the sources of FieldKind and ItemCategory.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace CaseTable {

template <typename Entry, std::size_t N>
const Entry& entry(const Entry (&table)[N], decltype(Entry::value) value) {
    return table[static_cast<std::size_t>(value)];
}

template <typename Entry, std::size_t N>
std::optional<decltype(Entry::value)> fromRaw(const Entry (&table)[N], std::string_view raw) {
    for (const Entry& candidate : table) {
        if (candidate.raw == raw) return candidate.value;
    }
    return std::nullopt;
}

template <typename Entry, std::size_t N>
std::array<decltype(Entry::value), N> allCases(const Entry (&table)[N]) {
    std::array<decltype(Entry::value), N> cases{};
    for (std::size_t i = 0; i < N; ++i)
        cases[i] = table[i].value;
    return cases;
}

}  // namespace CaseTable
