/*
 * Escapes stored text one piece at a time. ASCII bytes take a fast path, and other bytes are
 * decoded one UTF-8 scalar at a time. Control characters, bidirectional formatting characters and
 * malformed bytes become hexadecimal escapes.
 */
#include "core/common/DisplayText.h"

#include "core/common/Utf8.h"

namespace DisplayText {

namespace {

constexpr char hex[] = "0123456789abcdef";

void appendHex(std::string& out, std::string_view prefix, unsigned value, int digits) {
    out += prefix;
    // Writes the most significant nibble first: with 4 digits, 0x202E becomes 202e.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

bool isHidden(char32_t scalar) {
    return (scalar >= 0x80 && scalar <= 0x9F) || (scalar >= 0x202A && scalar <= 0x202E) ||
           (scalar >= 0x2066 && scalar <= 0x2069);
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                appendHex(out, "\\x", byte, 2);
            else
                out += char(byte);
            ++pos;
            continue;
        }
        char32_t scalar = 0;
        std::size_t length = Utf8::decodeFirst(text.substr(pos), scalar);
        // A byte that starts no well-formed sequence is escaped on its own, and decoding resumes
        // at the very next byte.
        if (length == 0) {
            appendHex(out, "\\x", byte, 2);
            ++pos;
        } else if (isHidden(scalar)) {
            appendHex(out, "\\u", unsigned(scalar), 4);
            pos += length;
        } else {
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

}  // namespace DisplayText
