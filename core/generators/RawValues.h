#pragma once
// Enumerations whose cases have a text form, through one table per type.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace RawValues {
template <typename E, std::size_t N>
using Table = std::array<std::pair<E, std::string_view>, N>;

// The text of `value`; every case is in the table.
template <typename E, std::size_t N>
std::string_view name(const Table<E, N>& table, E value) {
    for (const auto& [entry, text] : table)
        if (entry == value) return text;
    return table.front().second;
}

// The case with exactly that text, or nullopt.
template <typename E, std::size_t N>
std::optional<E> value(const Table<E, N>& table, std::string_view raw) {
    for (const auto& [entry, text] : table)
        if (text == raw) return entry;
    return std::nullopt;
}
}  // namespace RawValues
