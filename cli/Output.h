#pragma once
// psr's two output streams. Standard output is buffered and flushed at exit;
// standard error is written directly, each message in one piece.
#include <string_view>

namespace Output {
// Writes the text and one newline to standard output.
void line(std::string_view text);
// Writes the message and one newline to standard error in a single write.
void error(std::string_view message);
// error(message), then ends the process with status 1.
[[noreturn]] void fail(std::string_view message);
}  // namespace Output
