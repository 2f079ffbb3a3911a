#pragma once
// The pairing token: the bearer token the app issued to this computer's psr,
// kept in the per-user data directory as Palisor/cli-token.
#include <optional>
#include <string>

namespace TokenFile {
// $XDG_DATA_HOME/Palisor/cli-token, or ~/.local/share/Palisor/cli-token when
// XDG_DATA_HOME is unset or empty.
std::string path();
// The token with white space trimmed from both ends; nullopt when the file is
// missing, unreadable, not UTF-8 text or blank.
std::optional<std::string> read();
// Replaces the token file as a whole. The file is created with mode 0600
// before any byte of the token is written, so the token is never readable by
// another account, even for a moment. Failures are ignored.
void store(const std::string& token);
}  // namespace TokenFile
