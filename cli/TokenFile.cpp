#include "cli/TokenFile.h"

#include <pwd.h>
#include <unistd.h>

#include <system_error>

#include "cli/Output.h"
#include "core/common/FileSystem.h"
#include "core/common/Utf8.h"

namespace TokenFile {

namespace {

std::string homeDirectory(const Session& session) {
    if (auto home = session.variable("HOME"); home && !home->empty()) return *home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return ".";
}

std::string dataDirectory(const Session& session) {
    // A relative XDG_DATA_HOME would put the token wherever psr happens to be
    // started; the XDG rules say to ignore it.
    if (auto xdg = session.variable("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) return *xdg;
    return homeDirectory(session) + "/.local/share";
}

}  // namespace

std::string path(const Session& session) {
    return dataDirectory(session) + "/Palisor/cli-token";
}

std::optional<std::string> read(const Session& session) {
    std::string text;
    try {
        text = FileSystem::real().read(path(session));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!Utf8::isValid(text)) return std::nullopt;  // not readable as text
    std::string token(Utf8::trimWhitespace(text));
    if (token.empty()) return std::nullopt;
    return token;
}

void store(const Session& session, const std::string& token) {
    std::string file = path(session);
    try {
        // The directory holds the app's own data too: keep it private.
        FileSystem::real().makeDirectories(FileSystem::directoryOf(file), 0700);
        FileSystem::real().writeAtomically(file, token, 0600);
    } catch (const std::system_error& e) {
        Output::fail("Paired, but the token could not be saved to " + file + " (" +
                     e.code().message() + "). Fix that and pair again.");
    }
}

}  // namespace TokenFile
