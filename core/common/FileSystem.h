#pragma once
// The file system as the vault, the client registry and the token file use
// it. Every primitive is virtual so that tests can inject a failure at any
// step; FileSystem::real() is the process's own.
//
// Primitives throw std::system_error whose what() names the call and the path.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    static FileSystem& real();

    virtual std::string read(const std::string& path);
    virtual bool exists(const std::string& path);
    // Creates the directory and any missing parents with `mode`; an existing
    // directory is left as it is.
    virtual void makeDirectories(const std::string& path, mode_t mode);
    // Creates a new file (failing if it exists) with `mode` from the start.
    virtual int createExclusive(const std::string& path, mode_t mode);
    virtual void writeAll(int fd, std::string_view data);
    virtual void sync(int fd);
    virtual void close(int fd);
    virtual void rename(const std::string& from, const std::string& to);
    virtual void syncDirectory(const std::string& directory);
    virtual void remove(const std::string& path);
    virtual std::vector<std::string> list(const std::string& directory);

    enum class Durability {
        synced,   // on the disk when the call returns
        unsynced  // still all-or-nothing, but may be lost in a system crash
    };

    // Replaces `path` atomically: writes a temporary file beside it (mode
    // `mode` from its first byte), syncs it, renames it over `path` and syncs
    // the directory; `unsynced` skips both syncs. On failure the temporary
    // file is removed, `path` is left as it was, and the error is rethrown.
    void writeAtomically(const std::string& path, std::string_view data, mode_t mode = 0600,
                         Durability durability = Durability::synced);

    // Removes the temporary files beside `path` left by writers that no
    // longer run; never one of a living process. Best effort: never throws.
    void removeStaleTemporaries(const std::string& path);

    // The temporary name used for `path`: "." + its file name + ".tmp-" + pid,
    // in the same directory ("/d/.Main.vault.tmp-4242" for "/d/Main.vault").
    static std::string temporaryPathFor(const std::string& path);
    // The pid in a temporary name made for `path`, or -1 when `name` (a file
    // name without directory) is not one.
    static pid_t temporaryOwner(const std::string& path, const std::string& name);

    // The file that `path` finally names: symbolic links (of the last path
    // component) followed, each relative target read against its link's
    // directory; `path` itself when it is no link. A loop of more than 40
    // links is given up on with the path reached so far.
    static std::string finalTarget(const std::string& path);

    static std::string directoryOf(const std::string& path);
    static std::string fileNameOf(const std::string& path);
};
