#pragma once
// Decoding of %XX escapes in URLs, queries and references.
#include <optional>
#include <string>
#include <string_view>

namespace PercentDecoding {
// What a "%" that is not followed by two hexadecimal digits means.
enum class Stray {
    invalid,  // the text does not decode
    literal   // the "%" stands for itself, as browsers read it
};

// The text with every %XX replaced by its byte; nullopt when a stray "%"
// is invalid or the result is not UTF-8.
std::optional<std::string> decode(std::string_view text, Stray stray);

// The value of one hexadecimal digit, or -1.
int hexValue(char c);
}  // namespace PercentDecoding
