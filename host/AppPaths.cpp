/*
 * Derives the per-user file locations from the environment, falling back from the XDG variables to
 * the home directory, and keeps directories private. The path builders only compose strings and
 * never touch the disk. Only narrowDataDirectory and makePrivateDirectory stat and chmod. The
 * control socket prefers the runtime directory, so it can sit outside the data directory.
 */
#include "host/AppPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/common/FileSystem.h"

namespace {

std::string homeDirectory() {
    // An empty HOME counts as unset. The password database entry of the real uid is tried next,
    // and "/" is the last resort, so a path can always be built.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // No HOME (a service manager, say): the password database still knows.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

}  // namespace

namespace AppPaths {

std::string dataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/Palisor";
    return homeDirectory() + "/.local/share/Palisor";
}

std::string defaultVault() {
    return dataDirectory() + "/Main.vault";
}

std::string keysDirectory() {
    return dataDirectory() + "/keys";
}

std::string controlSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/palisor/control";
    return dataDirectory() + "/control";
}

std::optional<std::string> narrowDataDirectory() {
    std::string path = dataDirectory();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    mode_t mode = st.st_mode & 07777;
    // Only the group and other bits count. 0700 or 0500 return nothing, while 0755 yields a
    // warning naming mode 0755 and a chmod to 0700.
    if ((mode & 077) == 0) return std::nullopt;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    std::string was = "Warning: " + path + " was open to other users (mode " + octal + ")";
    if (::chmod(path.c_str(), 0700) != 0)
        return was + " and could not be narrowed (" + std::generic_category().message(errno) +
               "). Make it private with: chmod 700 " + path;
    return was + "; it is now private (0700).";
}

void makePrivateDirectory(const std::string& path) {
    FileSystem::real().makeDirectories(path, 0700);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + path);
    // Any mode other than exactly 0700 is reset to 0700, including a narrower one such as 0500.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + path);
}

}  // namespace AppPaths
