/*
 * Appends JSON values to an output string without building a tree. string finds plain runs with
 * plainRunEnd and copies each run in one append. It writes an escape for each byte that ends a
 * run. A UTF-8 sequence is only checked with Utf8::sequenceLength and stays inside the run.
 * strings, boolean and date build on string or append fixed text.
 */
#include "core/common/JsonWriter.h"

#include <array>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/common/Utf8.h"

namespace JsonWriter {

namespace {

// Bytes that end a run copied as it is: the quote, the backslash, control
// characters, and the start of a multi-byte sequence (checked, then copied).
constexpr std::array<bool, 256> stopsRun = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return table;
}();

}  // namespace

// Sixteen bytes at a time where the processor allows.
const unsigned char* plainRunEnd(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Only whole 16-byte blocks go through the vector loop. The last 0 to 15 bytes, and all bytes
    // on processors without SSE2, go through the table loop below, which stops at the same bytes.
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // As signed bytes, controls and bytes from 0x80 up are both below 0x20.
        __m128i stops = _mm_or_si128(
            _mm_cmplt_epi8(bytes, space),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        int mask = _mm_movemask_epi8(stops);
        // Bit i of the mask is set when p[i] stops the run, so the count of trailing zeros is the
        // first such byte: a mask of 0b100 returns p + 2.
        if (mask) return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && !stopsRun[*p])
        ++p;
    return p;
}

void string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    const auto* run = p;
    out += '"';
    while (p < end) {
        p = plainRunEnd(p, end);
        if (p == end) break;
        // A byte from 0x80 up is not escaped. Its sequence is checked and stepped over, and run
        // stays where it was, so the sequence is later copied with the plain bytes around it.
        if (*p >= 0x80) {
            std::size_t length = Utf8::sequenceLength(
                {reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)});
            if (length == 0) throw NotUtf8();
            p += length;
            continue;
        }
        // Flushes everything since run, plain bytes and checked sequences alike, before the escape
        // is written.
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        switch (*p) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += "\\u00";
                out += hex[*p >> 4];
                out += hex[*p & 15];
        }
        // The next run starts just after the escaped byte.
        run = ++p;
    }
    // Copies the last run. It reaches end whether plainRunEnd stopped at end or the loop ended
    // right after a multi-byte sequence.
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out += '"';
}

void strings(std::string& out, const std::vector<std::string>& texts) {
    out += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // There is no comma before the first element, so an empty vector gives [].
        if (i > 0) out += ',';
        string(out, texts[i]);
    }
    out += ']';
}

void boolean(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void date(std::string& out, Date value) {
    out += '"';
    IsoDate::appendTo(out, value);
    out += '"';
}

}  // namespace JsonWriter
