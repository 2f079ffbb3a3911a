#pragma once
// The pairing token: the bearer token the app issued to this computer's psr,
// kept in the per-user data directory as Palisor/cli-token.
#include <optional>
#include <string>

#include "cli/Session.h"

namespace TokenFile {
// $XDG_DATA_HOME/Palisor/cli-token, or ~/.local/share/Palisor/cli-token when
// XDG_DATA_HOME is unset, empty or not an absolute path (which the XDG rules
// say to ignore). HOME, when unset or empty, is the account's home directory.
std::string path(const Session& session);
// The token with white space trimmed from both ends; nullopt when the file is
// missing, unreadable, not UTF-8 text or blank.
std::optional<std::string> read(const Session& session);
// Replaces the token file as a whole. The file is created with mode 0600
// before any byte of the token is written, so the token is never readable by
// another account, even for a moment. A token that cannot be saved is an
// Output::Failure that names the file and the reason.
void store(const Session& session, const std::string& token);
}  // namespace TokenFile
