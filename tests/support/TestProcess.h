#pragma once
// Starting and waiting for the programs under test so that neither depends on
// how the test program itself was started: a child begins with every signal
// at its default action and none blocked (a test run from a script with & has
// SIGINT ignored, which the child would otherwise inherit), and no wait lasts
// for ever.
#include <spawn.h>
#include <sys/types.h>

#include <chrono>

namespace TestProcess {
// How long any wait for a child may last before the child is killed.
inline constexpr std::chrono::seconds deadline{120};

// In a child between fork and exec: every signal back to its default action,
// none blocked. Async-signal-safe.
void resetSignals();
// posix_spawn attributes that do the same; destroy them after the spawn.
void initSpawnAttributes(posix_spawnattr_t& attributes);

// Waits for `pid` to end; after `limit`, kills it with SIGKILL and reaps it.
// Returns the exit status, or 128 + the signal that ended it.
int waitWithDeadline(pid_t pid, std::chrono::seconds limit = deadline);
}  // namespace TestProcess
