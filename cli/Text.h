#pragma once
// The few Unicode operations psr needs beyond core/common's UTF-8, without
// ICU: loading ICU's libraries and tables would cost more start-up time than a
// whole `psr get` takes.
#include <cstddef>
#include <string>
#include <string_view>

namespace Text {
// The text cut or padded with spaces to exactly `width` UTF-16 code units.
// A character that would straddle the cut is replaced by U+FFFD, as the lone
// half of a surrogate pair reads when printed.
std::string fitToUtf16Width(std::string_view text, std::size_t width);

// Equality of two texts when letter case is ignored: each character is
// compared by its simple case folding from the C library's Unicode tables
// (the C.UTF-8 locale), with ß and ẞ folding to "ss" as full folding does.
// ASCII-only texts never load the tables.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
}  // namespace Text
