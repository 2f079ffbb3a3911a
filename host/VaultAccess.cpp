#include "host/VaultAccess.h"

#include "core/common/FileSystem.h"
#include "core/model/VaultSettings.h"
#include "host/CommandErrors.h"

namespace VaultAccess {

VaultFile header(const std::string& path) {
    if (!FileSystem::real().exists(path))
        throw CommandFailure("There is no vault at " + path +
                             ". Create one with “palisor init”, or name another with --vault.");
    return VaultStore::readHeader(path);
}

std::unique_ptr<VaultStore> unlock(const std::string& path, const std::string& password,
                                   const SecretKeyStore& keys,
                                   const std::function<std::string()>& askKey,
                                   std::string* usedKey) {
    VaultFile file = header(path);
    std::optional<std::string> kept = keys.load(file.vaultId);
    std::string secretKey = kept ? *kept : askKey();
    std::unique_ptr<VaultStore> store = VaultStore::unlock(path, password, secretKey);
    if (!kept) keys.save(file.vaultId, secretKey);
    if (usedKey) *usedKey = secretKey;
    return store;
}

Opened open(const std::string& path, Prompter& prompter, const SecretKeyStore& keys) {
    header(path);  // no questions about a vault that is not there
    Opened opened;
    opened.password = prompter.secret("master password");
    opened.store = unlock(
        path, opened.password, keys, [&] { return prompter.secret("Secret Key"); },
        &opened.secretKey);
    return opened;
}

void change(VaultStore& store, VaultFileLock& lock, const std::function<void()>& change) {
    VaultFileLock::Guard guard(lock);
    store.reloadIfChanged();
    change();
}

Vault receivingVault(const VaultStore& store) {
    const VaultPayload& payload = store.payload();
    std::vector<Vault> visible = visibleVaults(payload.vaults, payload.settings);
    if (!visible.empty()) return visible.front();
    throw CommandFailure("No vault is visible: travel mode hides them all.");
}

}  // namespace VaultAccess
