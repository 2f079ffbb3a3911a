#include "cli/Text.h"

#include "core/common/Utf8.h"

#include <locale.h>
#include <wctype.h>

namespace Text {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes the scalar at `pos` and advances past it. A malformed sequence gives
// U+FFFD and advances one byte only, so that decoding resumes at the next byte.
char32_t next(std::string_view text, std::size_t& pos) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        ++pos;
        return byte;
    }
    std::size_t length;
    char32_t scalar, minimum;
    if ((byte & 0xE0) == 0xC0) {
        length = 2, scalar = byte & 0x1F, minimum = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3, scalar = byte & 0x0F, minimum = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4, scalar = byte & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return replacement;
    }
    if (pos + length > text.size()) {
        ++pos;
        return replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        auto continuation = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(continuation)) {
            ++pos;
            return replacement;
        }
        scalar = (scalar << 6) | (continuation & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        ++pos;
        return replacement;
    }
    pos += length;
    return scalar;
}

void append(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += char(scalar);
    } else if (scalar < 0x800) {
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

// The Unicode White_Space property, line breaks included.
bool isWhitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The C.UTF-8 locale's character tables, loaded on first use. Without them
// (a system lacking the locale) only ASCII letters fold.
locale_t unicodeLocale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

std::u32string fold(std::string_view text) {
    locale_t locale = unicodeLocale();
    std::u32string folded;
    for (char32_t c : decode(text)) {
        if (c == 0xDF || c == 0x1E9E) {
            folded += U"ss";
            continue;
        }
        if (c < 0x80) {
            folded += char32_t(asciiLower(char(c)));
            continue;
        }
        if (locale) {
            // Lower of upper maps every case variant (σ, ς, Σ) to one form.
            c = char32_t(towlower_l(towupper_l(wint_t(c), locale), locale));
        }
        folded += c;
    }
    return folded;
}

}  // namespace

std::u32string decode(std::string_view utf8) {
    std::u32string scalars;
    scalars.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();)
        scalars += next(utf8, pos);
    return scalars;
}

std::string encode(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t scalar : scalars)
        append(out, scalar);
    return out;
}

bool isValidUtf8(std::string_view text) {
    return Utf8::isValid(text);
}

std::string fitToUtf16Width(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t units = 0;
    for (char32_t scalar : decode(text)) {
        std::size_t size = scalar >= 0x10000 ? 2 : 1;
        if (units + size > width) {
            if (units < width) {
                append(out, replacement);
                ++units;
            }
            break;
        }
        append(out, scalar);
        units += size;
    }
    out.append(width - units, ' ');
    return out;
}

std::string trimWhitespace(std::string_view text) {
    std::u32string scalars = decode(text);
    std::size_t begin = 0, end = scalars.size();
    while (begin < end && isWhitespace(scalars[begin]))
        ++begin;
    while (end > begin && isWhitespace(scalars[end - 1]))
        --end;
    // Cut the original bytes so that the text between is kept exactly as it was.
    std::size_t first = 0, pos = 0, index = 0;
    while (index < begin) {
        next(text, pos);
        ++index;
    }
    first = pos;
    while (index < end) {
        next(text, pos);
        ++index;
    }
    return std::string(text.substr(first, pos - first));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (asciiLower(a[i]) != asciiLower(b[i])) return false;
        return true;
    }
    return fold(a) == fold(b);
}

}  // namespace Text
