/*
 * Replaces %XX escapes byte by byte, then checks the whole result against strict UTF-8. A
 * character may therefore come from several escapes, as in %C3%A9.
 */
#include "core/common/PercentDecoding.h"

#include "core/common/Utf8.h"

namespace PercentDecoding {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decode(std::string_view text, Stray stray) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must lie inside the text. "%4" at the end has i + 2 equal to the size,
            // so it counts as stray.
            int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
            // With Stray::literal, control falls through and the % itself is copied.
            if (stray == Stray::invalid) return std::nullopt;
        }
        out += text[i];
    }
    if (!Utf8::isValid(out)) return std::nullopt;
    return out;
}

}  // namespace PercentDecoding
