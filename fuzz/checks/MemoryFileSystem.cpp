/*
 * Keeps each file as a string in a map keyed by full path, and reports failures as
 * std::system_error with POSIX errno codes. A save goes through createExclusive, writeAll and
 * close on a descriptor mapped to its path, then rename moves the bytes into place.
 */
#include "fuzz/checks/MemoryFileSystem.h"

#include <cerrno>
#include <system_error>

namespace {
[[noreturn]] void fail(int error, const std::string& call, const std::string& path) {
    throw std::system_error(error, std::generic_category(), call + " " + path);
}
}  // namespace

std::string MemoryFileSystem::read(const std::string& path) {
    auto found = files.find(path);
    if (found == files.end()) fail(ENOENT, "read", path);
    return found->second;
}

bool MemoryFileSystem::exists(const std::string& path) {
    return files.contains(path);
}

int MemoryFileSystem::createExclusive(const std::string& path, mode_t) {
    // emplace adds an empty file only for a new path, so an existing one fails with EEXIST;
    // descriptors count up from 3 and are never reused.
    if (!files.emplace(path, std::string()).second) fail(EEXIST, "open", path);
    open_[nextDescriptor_] = path;
    return nextDescriptor_++;
}

void MemoryFileSystem::writeAll(int fd, std::string_view data) {
    auto found = open_.find(fd);
    if (found == open_.end()) fail(EBADF, "write", std::to_string(fd));
    files[found->second].append(data);
}

void MemoryFileSystem::close(int fd) {
    if (open_.erase(fd) == 0) fail(EBADF, "close", std::to_string(fd));
}

void MemoryFileSystem::rename(const std::string& from, const std::string& to) {
    auto found = files.find(from);
    if (found == files.end()) fail(ENOENT, "rename", from);
    std::string data = std::move(found->second);
    files.erase(found);
    // An existing destination is replaced, as POSIX rename does.
    files[to] = std::move(data);
}

void MemoryFileSystem::remove(const std::string& path) {
    files.erase(path);
}

std::vector<std::string> MemoryFileSystem::list(const std::string& directory) {
    std::vector<std::string> names;
    const std::string prefix = directory + "/";
    for (const auto& [path, data] : files)
        if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos)
            names.push_back(path.substr(prefix.size()));
    return names;
}
