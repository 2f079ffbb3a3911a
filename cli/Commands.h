#pragma once
// psr's command line: the first argument chooses the command, the rest are
// its arguments. Each invocation runs one command.
#include <optional>
#include <string>
#include <vector>

#include "cli/Session.h"

namespace Commands {
// Runs the command named by words[0] (the usage text when there is none or it
// is unknown) in `session` and returns the exit status. A failure gives status
// 1 after one line on standard error; so does standard output that cannot be
// written, except that a reader who went away (EPIPE) is not reported.
int run(Session& session, const std::vector<std::string>& words);

// The argument that directly follows the first occurrence of `option`.
std::optional<std::string> optionValue(const std::vector<std::string>& args,
                                       const std::string& option);
// A decimal integer: an optional sign, then digits only, within 64 bits.
std::optional<long long> parseInteger(const std::string& text);
}  // namespace Commands
