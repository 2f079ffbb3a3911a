#pragma once
// UTF-8 checks that need no Unicode tables (psr uses them too).
#include <cstddef>
#include <string_view>

namespace Utf8 {
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view text);
// The offset of the first byte that starts no valid sequence (or starts a
// truncated, overlong or out-of-range one); npos when the text is valid.
std::size_t firstInvalid(std::string_view text);
}  // namespace Utf8
