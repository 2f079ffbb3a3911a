#pragma once
// Files held in memory, so that a check can hand the vault store a file's
// bytes and let it save without touching the disk (and without the disk's
// slowness in a fuzzing loop). Directories always exist; file descriptors
// are counters.
#include <map>
#include <string>

#include "core/common/FileSystem.h"

class MemoryFileSystem : public FileSystem {
  public:
    std::map<std::string, std::string> files;

    // A missing file throws std::system_error (ENOENT), like the real read.
    std::string read(const std::string& path) override;
    bool exists(const std::string& path) override;
    void makeDirectories(const std::string&, mode_t) override {}
    int createExclusive(const std::string& path, mode_t mode) override;
    void writeAll(int fd, std::string_view data) override;
    void sync(int) override {}
    void close(int fd) override;
    void rename(const std::string& from, const std::string& to) override;
    void syncDirectory(const std::string&) override {}
    void remove(const std::string& path) override;
    std::vector<std::string> list(const std::string& directory) override;

  private:
    std::map<int, std::string> open_;  // descriptor → path
    int nextDescriptor_ = 3;
};
