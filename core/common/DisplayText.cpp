#include "core/common/DisplayText.h"

#include "core/common/Utf8.h"

namespace DisplayText {

namespace {

constexpr char hex[] = "0123456789abcdef";

void appendHex(std::string& out, std::string_view prefix, unsigned value, int digits) {
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

bool isHidden(char32_t scalar) {
    return (scalar >= 0x80 && scalar <= 0x9F) || (scalar >= 0x202A && scalar <= 0x202E) ||
           (scalar >= 0x2066 && scalar <= 0x2069);
}

// The length of the well-formed UTF-8 sequence at the start of `text` and its
// scalar; length 0 when the first byte does not begin one.
std::size_t sequenceAt(std::string_view text, char32_t& scalar) {
    for (std::size_t length = 2; length <= 4 && length <= text.size(); ++length) {
        if (!Utf8::isValid(text.substr(0, length))) continue;
        auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(text[i])); };
        if (length == 2) scalar = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        if (length == 3)
            scalar = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        if (length == 4)
            scalar = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                     (byte(3) & 0x3F);
        return length;
    }
    return 0;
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
        std::size_t length = sequenceAt(text.substr(pos), scalar);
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
