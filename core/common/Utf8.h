#pragma once
// UTF-8 without Unicode tables (psr uses it too, and links no ICU). Well-formed
// means strict UTF-8 throughout: no overlong forms, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
#include <cstddef>
#include <string>
#include <string_view>

namespace Utf8 {

constexpr char32_t replacement = U'\uFFFD';

// The length (1 to 4) of the well-formed sequence at the start of `text`; 0
// when `text` is empty or its first byte starts none.
std::size_t sequenceLength(std::string_view text);
// The same, also giving the scalar the sequence encodes (`scalar` is left
// alone when the length is 0).
std::size_t decodeFirst(std::string_view text, char32_t& scalar);

bool isValid(std::string_view text);
// The offset of the first byte that starts no well-formed sequence; npos when
// the text is valid.
std::size_t firstInvalid(std::string_view text);

// The scalars of the text. Each byte that starts no well-formed sequence reads
// as U+FFFD on its own, so decoding resumes at the very next byte.
std::u32string decode(std::string_view text);
// Appends the UTF-8 of `scalar`; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void append(std::string& out, char32_t scalar);
std::string encode(std::u32string_view scalars);

// The Unicode White_Space property, line breaks included.
bool isWhitespace(char32_t scalar);
// The text without white space at either end; the bytes between, malformed or
// not, are kept as they are.
std::string_view trimWhitespace(std::string_view text);

}  // namespace Utf8
