#pragma once
// What several palisor commands share: opening and changing the vault the
// same way, reading an input file, showing a name.
#include <cstdint>
#include <functional>
#include <string>

#include "host/VaultAccess.h"
#include "host/commands/Command.h"

namespace CommandSupport {

// The highest PBKDF2 iteration count a vault takes.
constexpr std::int64_t maxIterations = 4294967295;

// A title or name in curly quotes. Titles and names come from any paired
// client, so they are shown escaped.
std::string curly(const std::string& text);

// Opens the vault, asking through env.prompter, then runs `change` as
// reload → change → save under the vault's file lock, so that it is safe
// while "palisor serve" runs. `change` gets the store and the secrets that
// opened it.
void changeVault(CommandEnvironment& env, const std::function<void(VaultAccess::Opened&)>& change);

// The bytes of the file at `path`; "Cannot read PATH: reason." as a
// CommandFailure when it cannot be read.
std::string readInput(const std::string& path);

}  // namespace CommandSupport
