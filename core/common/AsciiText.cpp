/*
 * ASCII-only lower-casing, comparison and trimming. lowerIfAscii has an SSE2 path that handles
 * sixteen bytes per step, and the byte loop finishes the tail.
 */
#include "core/common/AsciiText.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace AsciiText {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

bool lowerIfAscii(const char* in, std::size_t length, char* out) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i beforeA = _mm_set1_epi8('A' - 1), afterZ = _mm_set1_epi8('Z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= length; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // movemask gathers each byte's top bit, so any set bit means a non-ASCII byte and the copy
        // fails.
        if (_mm_movemask_epi8(bytes)) return false;
        // Signed compares set 0xFF for bytes strictly between 'A'-1 and 'Z'+1. Masking that with
        // 0x20 adds 32 only to those bytes: 'A' (0x41) becomes 0x61, 'a'.
        __m128i upper =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, beforeA), _mm_cmplt_epi8(bytes, afterZ));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi8(bytes, _mm_and_si128(upper, caseBit)));
    }
#endif
    for (; i < length; ++i) {
        if (static_cast<unsigned char>(in[i]) >= 0x80) return false;
        out[i] = lower(in[i]);
    }
    return true;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
    // Only `text` is lowered, so an upper-case letter in lowerPrefix never matches.
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (lower(text[i]) != lowerPrefix[i]) return false;
    return true;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    // Empty or all-blank text gives an empty view.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace AsciiText
