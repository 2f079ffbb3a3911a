#pragma once
// The bytes a program writes for a text in UTF-16, as import files come.
#include <string>

namespace Utf16Bytes {
// The text with its byte-order mark, little- or big-endian.
inline std::string withByteOrderMark(const std::u16string& text, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        char low = char(unit & 0xFF), high = char(unit >> 8);
        bytes += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}
}  // namespace Utf16Bytes
