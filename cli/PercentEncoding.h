#pragma once
// Percent-encoding of URL query text and of the parts of secret references.
#include <optional>
#include <string>
#include <string_view>

namespace PercentEncoding {
// A query value: keeps ASCII letters and digits and - . _ ~; every other byte
// (space, & = + # %, and each byte of non-ASCII characters included) becomes %
// and two upper-case hexadecimal digits.
std::string encodeQuery(std::string_view text);
// Replaces every %XX by its byte. nullopt when a % is not followed by two
// hexadecimal digits or the result is not valid UTF-8.
std::optional<std::string> decode(std::string_view text);
}  // namespace PercentEncoding
