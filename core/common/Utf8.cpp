/*
 * Validates and converts strict UTF-8 without Unicode tables. sequenceLength is the check that
 * every reader goes through. decodeFirst adds the scalar, and firstInvalid and isValid step one
 * sequence at a time. decode moves one byte on past each bad byte, trimWhitespace decodes from
 * both ends, and append and encode write scalars back.
 */
#include "core/common/Utf8.h"

namespace Utf8 {

std::size_t sequenceLength(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // The ranges of the second byte after E0, ED, F0 and F4 are what rule out
    // overlong forms, surrogates and values above U+10FFFF.
    auto follows = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        // An index past the end counts as a missing byte, so a cut-short sequence gives 0.
        return i < size && p[i] >= low && p[i] <= high;
    };
    if (size == 0) return 0;
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
    if (c >= 0xC2 && c <= 0xDF) return follows(1) ? 2 : 0;
    // After E0 the second byte starts at A0, which rules out three-byte forms below U+0800.
    if (c == 0xE0) return follows(1, 0xA0) && follows(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return follows(1) && follows(2) ? 3 : 0;
    // After ED the second byte stops at 9F, so D7FF is reached but the surrogates D800 to DFFF (ED
    // A0 and up) are not.
    if (c == 0xED) return follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
    // After F0 the second byte starts at 90, so a four-byte value is at least U+10000.
    if (c == 0xF0) return follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return follows(1) && follows(2) && follows(3) ? 4 : 0;
    // After F4 the second byte stops at 8F, capping values at U+10FFFF.
    if (c == 0xF4) return follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
    // Lone continuation bytes 80 to BF and leads F5 and up start no sequence.
    return 0;
}

std::size_t decodeFirst(std::string_view text, char32_t& scalar) {
    std::size_t length = sequenceLength(text);
    if (length == 0) return 0;
    auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(text[i])); };
    // The payload mask of the lead byte, indexed by length. Index 0 is never used, since length 0
    // returned above.
    static constexpr char32_t leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = byte(0) & leadBits[length];
    for (std::size_t i = 1; i < length; ++i)
        value = (value << 6) | (byte(i) & 0x3F);
    scalar = value;
    return length;
}

bool isValid(std::string_view text) {
    return firstInvalid(text) == std::string_view::npos;
}

std::size_t firstInvalid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = sequenceLength(text.substr(pos));
        if (length == 0) return pos;
        pos += length;
    }
    return std::string_view::npos;
}

std::u32string decode(std::string_view text) {
    std::u32string scalars;
    scalars.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t scalar = replacement;
        std::size_t length = decodeFirst(text.substr(pos), scalar);
        scalars += scalar;
        // A bad byte advances one byte, so the bytes C3 41 give U+FFFD and then 'A'.
        pos += length == 0 ? 1 : length;
    }
    return scalars;
}

void append(std::string& out, char32_t scalar) {
    if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) scalar = replacement;
    if (scalar < 0x80) {
        out += char(scalar);
    } else if (scalar < 0x800) {
        // For U+00E9: 0xE9 >> 6 is 3, giving C3, and 0xE9 & 0x3F is 0x29, giving A9.
        out += char(0xC0 | (scalar >> 6));
        out += char(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += char(0xE0 | (scalar >> 12));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    } else {
        out += char(0xF0 | (scalar >> 18));
        out += char(0x80 | ((scalar >> 12) & 0x3F));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    }
}

std::string encode(std::u32string_view scalars) {
    std::string out;
    // One byte per scalar is only the smallest possible size; longer sequences grow the string.
    out.reserve(scalars.size());
    for (char32_t scalar : scalars)
        append(out, scalar);
    return out;
}

bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trimWhitespace(std::string_view text) {
    // From the front, sequence by sequence; a malformed byte is no white space.
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t scalar = replacement;
        std::size_t length = decodeFirst(text.substr(begin), scalar);
        if (length == 0 || !isWhitespace(scalar)) break;
        begin += length;
    }
    // From the back: find where the last sequence starts (at most three
    // continuation bytes back) and whether it is well-formed white space.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        // Steps back over at most three continuation bytes, never past begin, to find where the
        // last sequence may start.
        while (start > begin && end - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        char32_t scalar = replacement;
        // The candidate must decode to exactly its own length and be white space. A malformed or
        // shorter decode stops the trim and keeps those bytes.
        if (decodeFirst(text.substr(start, end - start), scalar) != end - start ||
            !isWhitespace(scalar))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace Utf8
