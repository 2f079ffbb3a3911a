#pragma once
// What several palisor commands share: opening and changing the vault the
// same way, finding the item a command names, reading an input file,
// showing a name.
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

// Which items a command names its ITEM among.
enum class Among { active, trash };

// changeVault with the item that `query` names among the active or the
// trashed items (ItemSelector::select, found anew after the reload). `change`
// gets the store and a copy of the item; the copy is returned.
Item changeItem(CommandEnvironment& env, const std::string& query, Among among,
                const std::function<void(VaultStore&, Item&)>& change);

// The bytes of the file at `path`; "Cannot read PATH: reason." as a
// CommandFailure when it cannot be read.
std::string readInput(const std::string& path);

}  // namespace CommandSupport
