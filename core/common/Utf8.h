#pragma once
// UTF-8 checks that need no Unicode tables (psr uses them too).
#include <string_view>

namespace Utf8 {
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view text);
}  // namespace Utf8
