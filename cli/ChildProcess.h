#pragma once
// `psr run`: a child process whose environment has its secret references
// resolved.
#include <string>
#include <vector>

namespace ChildProcess {
// psr's own environment ("NAME=value" entries) with every value that begins
// with "psr://" replaced by what it resolves to. The first failing resolution
// ends the process with status 1.
std::vector<std::string> resolvedEnvironment();

// Starts /usr/bin/env with `words` as its arguments, the resolved environment
// and psr's own standard streams, and waits for it. Returns the child's exit
// status, or 128 + the signal number when a signal ended it. A child that
// cannot be started is reported on standard error and gives status 1.
int run(const std::vector<std::string>& words);
}  // namespace ChildProcess
