#pragma once
// ASCII-only text handling for protocol and file text (header names, schemes,
// host names, UUIDs, search keys), where Unicode case and space rules must not
// apply: only the letters A-Z change case and only the bytes named count as
// space. Every other byte, UTF-8 included, is left exactly as it is.
#include <cstddef>
#include <string>
#include <string_view>

namespace AsciiText {

inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
std::string lower(std::string_view text);

// Copies `length` bytes lower-cased to `out`; false as soon as a byte is not
// ASCII (what `out` holds then is unspecified). Sixteen bytes at a time where
// the processor allows: search lower-cases every field this way.
bool lowerIfAscii(const char* in, std::size_t length, char* out);

bool isAscii(std::string_view text);

// Equality when the case of the letters A-Z is ignored; other bytes must match.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Whether `text` begins with `lowerPrefix` (given in lower case), ignoring the
// case of the letters A-Z.
bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix);

// The text without spaces and tabs (only those) at either end.
std::string_view trimSpacesAndTabs(std::string_view text);

}  // namespace AsciiText
