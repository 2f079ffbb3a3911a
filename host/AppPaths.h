#pragma once
// Where the app keeps its per-user files: the default vault, clients.json and
// the Secret Keys. Everything lives in one private directory,
// $XDG_DATA_HOME/Palisor, or ~/.local/share/Palisor when XDG_DATA_HOME is
// unset, empty or not an absolute path.
#include <optional>
#include <string>

namespace AppPaths {

// The per-user Palisor directory (not created here).
std::string dataDirectory();
// dataDirectory() + "/Main.vault".
std::string defaultVault();
// dataDirectory() + "/keys": one file per vault, named by its vaultId.
std::string keysDirectory();

// The control socket of a running "palisor serve":
// $XDG_RUNTIME_DIR/palisor/control, or dataDirectory() + "/control" when
// XDG_RUNTIME_DIR is unset, empty or not an absolute path.
std::string controlSocket();

// When dataDirectory() exists with a mode wider than 0700 it is narrowed to
// 0700; the warning to show the user about it, nothing when it was private.
std::optional<std::string> narrowDataDirectory();

// Creates `path` and its missing parents with mode 0700 and narrows `path`
// itself to 0700 when it already exists with a wider mode. Throws
// std::system_error.
void makePrivateDirectory(const std::string& path);

}  // namespace AppPaths
