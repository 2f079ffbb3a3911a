/*
 * Turns file bytes into UTF-8 without substituting anything. A named encoding or a UTF-16
 * byte-order mark sends the bytes through an ICU converter set to stop at the first undefined
 * sequence; otherwise they must already be valid UTF-8. Either way a failure becomes an
 * ImportError naming the line and the offending bytes, and a leading UTF-8 byte-order mark is
 * removed from the result.
 */
#include "core/exchange/TextDecoding.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/common/Utf8.h"
#include "core/exchange/ImportError.h"

namespace TextDecoding {

namespace {

// Lets unique_ptr close the ICU converter on every exit path, the throws in convert included.
struct CloseConverter {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

Converter open(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    // Any failure yields null, which callers read as an unknown encoding.
    if (U_FAILURE(status) || !converter) return nullptr;
    // Stop at the first byte sequence the encoding does not define instead
    // of substituting a replacement character.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

std::string hexBytes(std::string_view bytes) {
    std::string text;
    for (unsigned char byte : bytes) {
        char hex[8];
        // Each byte becomes "0xAB", space-separated after the first: bytes 0x80 0x9F give "0x80
        // 0x9F". Eight chars hold the longest piece, " 0x9F", with its terminator.
        std::snprintf(hex, sizeof hex, "%s0x%02X", text.empty() ? "" : " ", byte);
        text += hex;
    }
    return text;
}

std::size_t lineAt(std::string_view bytes, std::size_t offset) {
    return std::size_t(std::count(bytes.begin(), bytes.begin() + offset, '\n')) + 1;
}

std::string withoutByteOrderMark(std::string text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

// The bytes through ICU's converter `name`, stopping at the first sequence it
// cannot read; lines are counted in the text read so far, which is right for
// every encoding, multi-byte ones included.
std::string convert(std::string_view bytes, const std::string& name, const std::string& shownName) {
    Converter converter = open(name);
    if (!converter) throw ImportError("there is no encoding called “" + shownName + "”.");
    // One UTF-16 unit per input byte plus slack, doubled whenever ICU reports overflow; target is
    // rebuilt after each resize because the buffer may move.
    std::u16string out(bytes.size() + 16, u'\0');
    const char* source = bytes.data();
    const char* sourceEnd = source + bytes.size();
    UChar* target = reinterpret_cast<UChar*>(out.data());
    UErrorCode status = U_ZERO_ERROR;
    for (;;) {
        UChar* targetEnd = reinterpret_cast<UChar*>(out.data()) + out.size();
        // flush is true because the whole input is passed at once, so a sequence cut off at the
        // end is an error rather than held back.
        ucnv_toUnicode(converter.get(), &target, targetEnd, &source, sourceEnd, nullptr, true,
                       &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        std::size_t written = std::size_t(target - reinterpret_cast<UChar*>(out.data()));
        out.resize(out.size() * 2);
        target = reinterpret_cast<UChar*>(out.data()) + written;
        status = U_ZERO_ERROR;
    }
    out.resize(std::size_t(target - reinterpret_cast<UChar*>(out.data())));
    if (U_FAILURE(status)) {
        char invalid[32];
        int8_t length = sizeof invalid;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(converter.get(), invalid, &length, &ignored);
        std::size_t line = std::size_t(std::count(out.begin(), out.end(), u'\n')) + 1;
        std::string what =
            U_SUCCESS(ignored) && length > 0
                ? " (" + hexBytes(std::string_view(invalid, std::size_t(length))) + ")"
                : "";
        throw ImportError("line " + std::to_string(line) + " holds bytes" + what +
                          " that are not " + shownName + " text.");
    }
    std::string text;
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(out.data()), int32_t(out.size()))
        .toUTF8String(text);
    return withoutByteOrderMark(std::move(text));
}

}  // namespace

bool isKnownEncoding(const std::string& name) {
    // An empty name is refused here, before ICU is asked.
    return !name.empty() && open(name) != nullptr;
}

std::string toUtf8(std::string_view bytes, const std::optional<std::string>& encoding) {
    // A named encoding wins over any byte-order mark in the bytes.
    if (encoding) return convert(bytes, *encoding, *encoding);
    if (bytes.starts_with("\xFF\xFE")) return convert(bytes.substr(2), "UTF-16LE", "UTF-16");
    if (bytes.starts_with("\xFE\xFF")) return convert(bytes.substr(2), "UTF-16BE", "UTF-16");
    // Unnamed bytes are only checked, not converted, so valid UTF-8 is returned byte for byte; the
    // error gives the line of the first invalid byte.
    if (std::size_t bad = Utf8::firstInvalid(bytes); bad != std::string_view::npos) {
        throw ImportError("line " + std::to_string(lineAt(bytes, bad)) + " holds the byte " +
                          hexBytes(bytes.substr(bad, 1)) +
                          ", which is not UTF-8. If the file is in another encoding, name it "
                          "with --encoding NAME (for example windows-1252, iso-8859-1 or "
                          "iso-8859-15).");
    }
    return withoutByteOrderMark(std::string(bytes));
}

}  // namespace TextDecoding
