#include "core/common/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace Utf8 {

bool isValid(std::string_view text) {
    return firstInvalid(text) == std::string_view::npos;
}

std::size_t firstInvalid(std::string_view text) {
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t extra;
        std::uint32_t scalar;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            scalar = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            scalar = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            scalar = c & 0x07;
        } else {
            return std::size_t(p - begin);
        }
        if (static_cast<std::size_t>(end - p) <= extra) return std::size_t(p - begin);
        for (std::size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return std::size_t(p - begin);
            scalar = (scalar << 6) | (p[i] & 0x3F);
        }
        if ((extra == 2 && scalar < 0x800) || (extra == 3 && scalar < 0x10000) ||
            (scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF)
            return std::size_t(p - begin);
        p += extra + 1;
    }
    return std::string_view::npos;
}

}  // namespace Utf8
