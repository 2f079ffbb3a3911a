#pragma once
// The Secret Keys this user has unlocked vaults with, kept so that only the
// master password has to be typed. One file per vault, named by the vault
// file's vaultId, mode 0600, in a 0700 directory of its own under the user's
// Palisor directory; never beside a vault file, which a user may sync.
#include <optional>
#include <string>

class SecretKeyStore {
  public:
    explicit SecretKeyStore(std::string directory);

    // The kept key of the vault, or nullopt when none is kept (or the file
    // cannot be read).
    std::optional<std::string> load(const std::string& vaultId) const;
    // Keeps the key, replacing any earlier one atomically. Throws
    // std::system_error; VaultError::badFormat when vaultId is not a UUID.
    void save(const std::string& vaultId, const std::string& secretKey) const;
    // The file of the vault's key. The vaultId comes from a file header, so
    // anything but a UUID is refused (VaultError::badFormat("vaultId")) rather
    // than turned into a path.
    std::string pathFor(const std::string& vaultId) const;

  private:
    std::string directory_;
};
