#pragma once
// The advisory lock that serialises changes to one vault file between
// processes: every change runs as reload → change → save while holding an
// exclusive flock on a lock file beside the vault (".Main.vault.lock" for
// Main.vault), so that two processes never overwrite each other's changes.
// Readers that do not change anything need no lock.
#include <string>

class VaultFileLock {
  public:
    // Opens (creating, mode 0600) the lock file of `vaultPath`, never
    // following a symbolic link; does not lock yet. The vault's directory
    // must exist. Throws std::system_error, or std::runtime_error when the
    // lock file is a symbolic link.
    explicit VaultFileLock(const std::string& vaultPath);
    ~VaultFileLock();
    VaultFileLock(const VaultFileLock&) = delete;
    VaultFileLock& operator=(const VaultFileLock&) = delete;

    // Blocks until this process holds the lock. Nested calls count: the lock
    // is released by the matching last unlock().
    void lock();
    void unlock();
    bool held() const { return depth_ > 0; }

    static std::string lockPathFor(const std::string& vaultPath);

    // Holds the lock for a scope.
    class Guard {
      public:
        explicit Guard(VaultFileLock& lock) : lock_(lock) { lock_.lock(); }
        ~Guard() { lock_.unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        VaultFileLock& lock_;
    };

  private:
    int fd_;
    int depth_ = 0;
};
