#pragma once
// psr's command line: the first argument chooses the command, the rest are
// its arguments. Each invocation runs one command.
#include <optional>
#include <string>
#include <vector>

namespace Commands {
// Runs the command named by words[0] (the usage text when there is none or it
// is unknown) and returns the exit status. Failures end the process with
// status 1 after one message on standard error.
int run(const std::vector<std::string>& words);

// The argument that directly follows the first occurrence of `option`.
std::optional<std::string> optionValue(const std::vector<std::string>& args,
                                       const std::string& option);
// A decimal integer: an optional sign, then digits only, within 64 bits.
std::optional<long long> parseInteger(const std::string& text);
}  // namespace Commands
