#pragma once
// The few Unicode operations psr needs, without ICU: loading ICU's libraries
// and tables would cost more start-up time than a whole `psr get` takes.
#include <cstddef>
#include <string>
#include <string_view>

namespace Text {
// The Unicode scalars of UTF-8 text; every byte that does not begin a
// well-formed sequence (overlong forms and surrogates included) reads as U+FFFD.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view scalars);
bool isValidUtf8(std::string_view text);

// The text cut or padded with spaces to exactly `width` UTF-16 code units.
// A character that would straddle the cut is replaced by U+FFFD, as the lone
// half of a surrogate pair reads when printed.
std::string fitToUtf16Width(std::string_view text, std::size_t width);

// Removes Unicode white space and line breaks from both ends.
std::string trimWhitespace(std::string_view text);

// Equality of two texts when letter case is ignored: each character is
// compared by its simple case folding from the C library's Unicode tables
// (the C.UTF-8 locale), with ß and ẞ folding to "ss" as full folding does.
// ASCII-only texts never load the tables.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
}  // namespace Text
