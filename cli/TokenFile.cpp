#include "cli/TokenFile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "cli/Text.h"
#include "core/common/FileSystem.h"

namespace TokenFile {

namespace {

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

std::string dataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return xdg;
    return homeDirectory() + "/.local/share";
}

}  // namespace

std::string path() {
    return dataDirectory() + "/Palisor/cli-token";
}

std::optional<std::string> read() {
    std::string text;
    try {
        text = FileSystem::real().read(path());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!Text::isValidUtf8(text)) return std::nullopt;  // not readable as text
    std::string token = Text::trimWhitespace(text);
    if (token.empty()) return std::nullopt;
    return token;
}

void store(const std::string& token) {
    std::string file = path();
    try {
        // The directory holds the app's own data too: keep it private.
        FileSystem::real().makeDirectories(FileSystem::directoryOf(file), 0700);
    } catch (const std::exception&) {
    }
    try {
        FileSystem::real().writeAtomically(file, token, 0600);
    } catch (const std::exception&) {
    }
}

}  // namespace TokenFile
