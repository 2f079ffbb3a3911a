/*
 * Opens the lock file that sits beside a vault and counts nested lock() calls, so that only the
 * outermost pair reaches flock. lock() takes an exclusive lock, and unlock() releases it when the
 * count drops back to zero.
 */
#include "host/VaultFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/common/FileSystem.h"

std::string VaultFileLock::lockPathFor(const std::string& vaultPath) {
    std::string directory = FileSystem::directoryOf(vaultPath);
    std::string name = "." + FileSystem::fileNameOf(vaultPath) + ".lock";
    // Example: "/home/u/Main.vault" gives "/home/u/.Main.vault.lock"; a vault whose directory is
    // "/" gets no doubled slash.
    return directory == "/" ? "/" + name : directory + "/" + name;
}

VaultFileLock::VaultFileLock(const std::string& vaultPath) {
    std::string path = lockPathFor(vaultPath);
    // Never through a symbolic link: another user's link would have us create
    // or lock a file of their choosing.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 && errno == ELOOP)
        throw std::runtime_error("The vault's lock file " + path +
                                 " is a symbolic link; remove it and try again.");
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
}

VaultFileLock::~VaultFileLock() {
    ::close(fd_);
}

void VaultFileLock::lock() {
    if (depth_++ > 0) return;
    // A signal that interrupts the wait retries it. Any other failure resets the count, so the
    // next lock() tries flock again instead of treating the lock as held.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int code = errno;
        depth_ = 0;
        throw std::system_error(code, std::generic_category(), "flock");
    }
}

void VaultFileLock::unlock() {
    // An unlock() with nothing held does nothing; with two lock() calls, only the second unlock()
    // releases the flock.
    if (depth_ == 0 || --depth_ > 0) return;
    ::flock(fd_, LOCK_UN);
}
