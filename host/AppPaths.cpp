#include "host/AppPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/common/FileSystem.h"

namespace {

std::string homeDirectory() {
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

void makePrivateDirectory(const std::string& path) {
    FileSystem::real().makeDirectories(path, 0700);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "stat " + path);
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), "chmod " + path);
}

}  // namespace AppPaths
