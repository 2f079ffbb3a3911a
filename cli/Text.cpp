#include "cli/Text.h"

#include <locale.h>
#include <wctype.h>

#include "core/common/AsciiText.h"
#include "core/common/Utf8.h"

namespace Text {

namespace {

// The C.UTF-8 locale's character tables, loaded on first use. Without them
// (a system lacking the locale) only ASCII letters fold.
locale_t unicodeLocale() {
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

std::u32string fold(std::string_view text) {
    locale_t locale = unicodeLocale();
    std::u32string folded;
    for (char32_t c : Utf8::decode(text)) {
        if (c == 0xDF || c == 0x1E9E) {
            folded += U"ss";
            continue;
        }
        if (c < 0x80) {
            folded += char32_t(AsciiText::lower(char(c)));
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

std::string fitToUtf16Width(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t units = 0;
    for (char32_t scalar : Utf8::decode(text)) {
        std::size_t size = scalar >= 0x10000 ? 2 : 1;
        if (units + size > width) {
            if (units < width) {
                Utf8::append(out, Utf8::replacement);
                ++units;
            }
            break;
        }
        Utf8::append(out, scalar);
        units += size;
    }
    out.append(width - units, ' ');
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (AsciiText::isAscii(a) && AsciiText::isAscii(b)) return AsciiText::equalsIgnoringCase(a, b);
    return fold(a) == fold(b);
}

}  // namespace Text
