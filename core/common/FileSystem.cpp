/*
 * Implements the file-system primitives over POSIX calls, each turning a failed call into a
 * std::system_error that carries errno and names the call and path. writeAtomically runs them in a
 * fixed order: remove any leftover temporary, create it exclusively, write, sync, close, rename it
 * over the target, then sync the directory. It removes the temporary on failure. Temporary names
 * embed the writer's pid, which temporaryOwner reads back so that removeStaleTemporaries deletes
 * only files whose process no longer exists.
 */
#include "core/common/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path) {
    // errno is read first, because building the message can allocate and change it.
    int code = errno;
    throw std::system_error(code, std::generic_category(), what + " " + path);
}

// The file an open descriptor refers to, so that a failed write says which
// file it was ("write /d/.Main.vault.tmp-42: No space left on device");
// "fd N" where the system does not tell. Leaves errno as it was.
std::string nameOf(int fd) {
    int code = errno;
    char target[4096];
    ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    errno = code;
    // readlink writes no terminating NUL and truncates silently. A result that fills the whole
    // buffer may have been cut, so the descriptor number is used instead.
    if (length <= 0 || size_t(length) == sizeof target) return "fd " + std::to_string(fd);
    return std::string(target, size_t(length));
}

}  // namespace

FileSystem& FileSystem::real() {
    static FileSystem fs;
    return fs;
}

std::string FileSystem::read(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open", path);
    std::string data;
    // Room for the whole file at once: growing a buffer of megabytes copies
    // it and frees each smaller one (zeroed, in the programs that zero what
    // they free).
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        data.reserve(std::size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // An interrupted read is retried. Any other error closes the descriptor and restores
            // the errno that close may have overwritten before reporting.
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            errno = code;
            fail("read", path);
        }
        if (got == 0) break;
        data.append(buffer, size_t(got));
    }
    ::close(fd);
    return data;
}

bool FileSystem::exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void FileSystem::makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return;
        errno = ENOTDIR;
        fail("mkdir", path);
    }
    std::string parent = directoryOf(path);
    // Parents are made first, recursively, and the walk stops at "." or "/" for relative and
    // absolute paths.
    if (parent != path && parent != "." && parent != "/") makeDirectories(parent, mode);
    // EEXIST is accepted, so a directory that appears between the stat above and this call does
    // not fail it.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) fail("mkdir", path);
    ::chmod(path.c_str(), mode);  // mkdir applies the umask; the mode asked for is the one meant
}

int FileSystem::createExclusive(const std::string& path, mode_t mode) {
    // O_EXCL makes the open fail when the name already exists, so an existing file is never
    // reused.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail("create", path);
    // The umask may have narrowed the mode further; never widen beyond `mode`.
    if (::fchmod(fd, mode) != 0) {
        int code = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = code;
        fail("chmod", path);
    }
    return fd;
}

void FileSystem::writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than asked, so the loop sends the rest until all of it is
        // written.
        ssize_t wrote = ::write(fd, data.data(), data.size());
        if (wrote < 0) {
            if (errno == EINTR) continue;
            fail("write", nameOf(fd));
        }
        data.remove_prefix(size_t(wrote));
    }
}

void FileSystem::sync(int fd) {
    if (::fsync(fd) != 0) fail("fsync", nameOf(fd));
}

void FileSystem::close(int fd) {
    // EINTR from close is not reported as a failure.
    if (::close(fd) != 0 && errno != EINTR) fail("close", "fd " + std::to_string(fd));
}

void FileSystem::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail("rename", from + " to " + to);
}

void FileSystem::syncDirectory(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open", directory);
    int rc = ::fsync(fd);
    int code = errno;
    ::close(fd);
    errno = code;
    if (rc != 0) fail("fsync", directory);
}

void FileSystem::remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("remove", path);
}

std::vector<std::string> FileSystem::list(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) fail("opendir", directory);
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

void FileSystem::writeAtomically(const std::string& path, std::string_view data, mode_t mode,
                                 Durability durability) {
    bool synced = durability == Durability::synced;
    std::string temporary = temporaryPathFor(path);
    // A file of this name can only be left over by an earlier attempt of this
    // process id (ours, or a dead process that had it): it is never live data.
    remove(temporary);
    int fd = createExclusive(temporary, mode);
    // A failed write or sync closes and removes the temporary. Errors from that cleanup are
    // swallowed, so the original error is the one rethrown.
    try {
        writeAll(fd, data);
        if (synced) sync(fd);
    } catch (...) {
        try {
            close(fd);
        } catch (...) {
        }
        try {
            remove(temporary);
        } catch (...) {
        }
        throw;
    }
    // If close fails, rename is never reached. Either failure removes the temporary and leaves
    // `path` as it was.
    try {
        close(fd);
        rename(temporary, path);
    } catch (...) {
        try {
            remove(temporary);
        } catch (...) {
        }
        throw;
    }
    // Syncing the directory makes the rename itself durable, not only the file's contents.
    if (synced) syncDirectory(directoryOf(path));
}

void FileSystem::removeStaleTemporaries(const std::string& path) {
    try {
        std::string directory = directoryOf(path);
        for (const std::string& name : list(directory)) {
            pid_t owner = temporaryOwner(path, name);
            // Names that are not temporaries of `path` give -1 and are skipped, and this process's
            // own temporary is left to its writer.
            if (owner <= 0 || owner == ::getpid()) continue;
            // A process that exists but belongs to someone else (EPERM) counts as living.
            if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
            // Signal 0 only probes the pid: reaching here means kill failed with ESRCH, so no such
            // process exists.
            remove(directory + "/" + name);
        }
    } catch (const std::exception&) {
    }
}

std::string FileSystem::temporaryPathFor(const std::string& path) {
    std::string directory = directoryOf(path);
    std::string name = "." + fileNameOf(path) + ".tmp-" + std::to_string(::getpid());
    // For "/d/Main.vault" and pid 4242 this gives "/d/.Main.vault.tmp-4242". A file at the root
    // gives "/.Main.vault.tmp-4242" rather than a doubled slash.
    return directory == "/" ? "/" + name : directory + "/" + name;
}

pid_t FileSystem::temporaryOwner(const std::string& path, const std::string& name) {
    std::string prefix = "." + fileNameOf(path) + ".tmp-";
    if (name.compare(0, prefix.size(), prefix) != 0) return -1;
    size_t pos = prefix.size();
    long pid = 0;
    size_t start = pos;
    // At most ten digits are read, and a longer run then fails the end-of-name test.
    // ".Main.vault.tmp-42" gives 42, while ".Main.vault.tmp-" and ".Main.vault.tmp-42x" give -1.
    while (pos < name.size() && name[pos] >= '0' && name[pos] <= '9' && pos - start < 10) {
        pid = pid * 10 + (name[pos] - '0');
        ++pos;
    }
    if (pos == start || pos != name.size() || pid <= 0) return -1;
    return pid_t(pid);
}

std::string FileSystem::finalTarget(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        // lstat gives a link's size as its target's length. One byte more lets a truncated
        // readlink be told apart, and a reported size of 0 falls back to 4096.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return current;
        target.resize(static_cast<std::size_t>(length));
        // A relative target is resolved against the directory of the link that holds it.
        current = target.front() == '/' ? target : directoryOf(current) + "/" + target;
    }
    return current;
}

std::string FileSystem::directoryOf(const std::string& path) {
    // "f" gives ".", "/f" gives "/" and "/d/f" gives "/d".
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string FileSystem::fileNameOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    // Returns everything after the last slash, or the whole path when there is none.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
