#pragma once
// `psr run`: a child process whose environment has its secret references
// resolved.
#include <string>
#include <vector>

#include "cli/Session.h"

namespace ChildProcess {
// The session's environment ("NAME=value" entries) with every value that
// begins with "psr://" replaced by what it resolves to. The first failing
// resolution is an Output::Failure.
std::vector<std::string> resolvedEnvironment(const Session& session);

// Starts /usr/bin/env with `words` as its arguments, the resolved environment
// and the session's standard streams, and waits for it. Returns the child's
// exit status, or 128 + the signal number when a signal ended it. A child that
// cannot be started is an Output::Failure.
int run(Session& session, const std::vector<std::string>& words);
}  // namespace ChildProcess
