#pragma once
// Unicode text operations over UTF-8 strings, on ICU. Malformed UTF-8 is read
// with U+FFFD in place of each bad sequence.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Unicode {
// Full case folding of the whole text (no locale), then comparison.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string foldCase(std::string_view text);
// Whether `needle` occurs in `haystack`, both case-folded.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

// Full (locale-independent) lower and upper casing.
std::string lower(std::string_view text);
std::string upper(std::string_view text);

// Compatibility decomposition followed by canonical composition.
std::string nfkc(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::vector<std::string> graphemes(std::string_view text);
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters of the text.
std::string graphemePrefix(std::string_view text, std::size_t count);

// Unicode scalar values of the text, and the text of one scalar.
std::vector<char32_t> scalars(std::string_view text);
std::string fromScalar(char32_t scalar);

// The number of UTF-16 code units the text takes.
std::size_t utf16Length(std::string_view text);

// Removes Unicode white space and line breaks from both ends.
std::string trim(std::string_view text);
}  // namespace Unicode
