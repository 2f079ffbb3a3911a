#pragma once
// Stored text made safe to show on a terminal. Titles, user names and client
// names come from any paired client; written raw, an escape sequence in one
// could retitle the terminal, hide lines or fake a prompt, and a
// bidirectional override could show one name as another. Needs no Unicode
// tables (psr uses it too).
#include <string>
#include <string_view>

namespace DisplayText {
// The text with every C0 control character and DEL shown as \xHH, every C1
// control character and bidirectional embedding, override or isolate
// (U+202A–U+202E, U+2066–U+2069) as \uHHHH (lower-case hexadecimal digits),
// and each byte that is not part of well-formed UTF-8 as \xHH. Everything else
// is kept as it is.
std::string escaped(std::string_view text);
}  // namespace DisplayText
