/*
 * Runs ICU's Unicode operations on UTF-8 text: fromUtf8 converts the input to an ICU UTF-16
 * string, the work is done there, and toUtf8 converts the result back. The grapheme functions all
 * go through graphemes. trim uses the table-free Utf8 functions and only rebuilds malformed text
 * through scalars and fromScalar.
 */
#include "core/common/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

#include "core/common/AsciiText.h"
#include "core/common/Utf8.h"

namespace Unicode {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string foldCase(std::string_view text) {
    return toUtf8(fromUtf8(text).foldCase(U_FOLD_CASE_DEFAULT));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Texts with the same bytes are equal after folding too, so no conversion is needed.
    if (a == b) return true;
    // Full case folding of ASCII text is its ASCII lower case: skip ICU.
    if (AsciiText::isAscii(a) && AsciiText::isAscii(b)) return AsciiText::equalsIgnoringCase(a, b);
    return fromUtf8(a).caseCompare(fromUtf8(b), U_FOLD_CASE_DEFAULT) == 0;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    // An empty needle matches every haystack, the empty one included.
    if (needle.empty()) return true;
    // Folding can change lengths ("ß" folds to "ss"), so the search runs on the two folded texts,
    // not on offsets of the original.
    return foldCase(haystack).find(foldCase(needle)) != std::string::npos;
}

std::string lower(std::string_view text) {
    return toUtf8(fromUtf8(text).toLower(icu::Locale::getRoot()));
}

std::string upper(std::string_view text) {
    return toUtf8(fromUtf8(text).toUpper(icu::Locale::getRoot()));
}

std::string nfkc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU NFKC unavailable");
    icu::UnicodeString out = normalizer->normalize(fromUtf8(text), status);
    if (U_FAILURE(status)) throw std::runtime_error("NFKC normalisation failed");
    return toUtf8(out);
}

std::vector<std::string> graphemes(std::string_view text) {
    std::vector<std::string> result;
    // Empty text gives no clusters without creating a break iterator.
    if (text.empty()) return result;
    icu::UnicodeString ustr = fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) throw std::runtime_error("ICU character breaks unavailable");
    it->setText(ustr);
    int32_t start = it->first();
    // Each pair of consecutive boundaries encloses one cluster. next() gives DONE after the last
    // boundary.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        result.push_back(toUtf8(ustr.tempSubStringBetween(start, end)));
    }
    return result;
}

std::size_t graphemeCount(std::string_view text) {
    return graphemes(text).size();
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    std::string out;
    std::size_t taken = 0;
    for (auto& g : graphemes(text)) {
        // Stops once count clusters are taken: count 0 gives an empty string, and a count above
        // the cluster count gives the whole text.
        if (taken++ == count) break;
        out += g;
    }
    return out;
}

std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    int32_t i = 0, length = int32_t(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves i past one sequence or past the malformed bytes, and gives c a negative
        // value for the latter.
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
    return out;
}

std::string fromScalar(char32_t scalar) {
    std::string out;
    char buffer[4];
    int32_t i = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), i, 4, UChar32(scalar), error);
    // A value U8_APPEND cannot encode, a surrogate or one above 0x10FFFF, becomes the UTF-8 of
    // U+FFFD.
    if (error) return "\xEF\xBF\xBD";
    out.assign(buffer, size_t(i));
    return out;
}

std::size_t utf16Length(std::string_view text) {
    // Counts after conversion: a scalar above U+FFFF takes two units, and each malformed sequence
    // becomes one U+FFFD.
    return size_t(fromUtf8(text).length());
}

std::string trim(std::string_view text) {
    std::string_view kept = Utf8::trimWhitespace(text);
    // Valid text is returned unchanged. Only malformed text is rebuilt scalar by scalar.
    if (Utf8::isValid(kept)) return std::string(kept);
    // Malformed sequences read as U+FFFD here, as everywhere in this namespace.
    std::string out;
    for (char32_t scalar : scalars(kept))
        out += fromScalar(scalar);
    return out;
}

}  // namespace Unicode
