#pragma once
// Opening a vault the way every palisor command does: the master password is
// asked first, then the Secret Key when none is kept for this vault; a key
// that had to be asked for is kept once the vault opened with it. And
// changing it the way every command does: reload → change → save while
// holding the vault's file lock.
#include <functional>
#include <memory>
#include <string>

#include "core/vault/VaultFile.h"
#include "core/vault/VaultStore.h"
#include "host/Prompter.h"
#include "host/SecretKeyStore.h"
#include "host/VaultFileLock.h"

namespace VaultAccess {

// The plain header of the vault at `path`. CommandFailure pointing at
// "palisor init" when there is no file; the vault's errors otherwise.
VaultFile header(const std::string& path);

// Unlocks `path` with `password` and the kept Secret Key, or, when none is
// kept, with the one `askKey` returns (kept after a successful unlock).
// `usedKey` receives the Secret Key that opened it.
std::unique_ptr<VaultStore> unlock(const std::string& path, const std::string& password,
                                   const SecretKeyStore& keys,
                                   const std::function<std::string()>& askKey,
                                   std::string* usedKey = nullptr);

// An unlocked vault with the secrets that opened it, for the commands that
// need them again (passwd, strengthen).
struct Opened {
    std::unique_ptr<VaultStore> store;
    std::string password;
    std::string secretKey;
};

// Asks through `prompter` and unlocks.
Opened open(const std::string& path, Prompter& prompter, const SecretKeyStore& keys);

// Runs `change` under the vault's file lock after picking up any save made
// by another process, so that the change is made to the latest contents;
// `change` saves through the store's own operations.
void change(VaultStore& store, VaultFileLock& lock, const std::function<void()>& change);

// The first visible vault, which receives new items. CommandFailure when
// travel mode hides every vault.
Vault receivingVault(const VaultStore& store);

}  // namespace VaultAccess
