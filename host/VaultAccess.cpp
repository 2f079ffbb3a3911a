/*
 * Helpers that commands open and change vaults through: they check that the file is there, unlock
 * with a kept or asked-for Secret Key, reload under the file lock before a change, and pick the
 * vault that receives new items. A JSON exception from the store becomes one CommandFailure naming
 * the path.
 */
#include "host/VaultAccess.h"

#include "core/common/FileSystem.h"
#include "core/model/VaultSettings.h"
#include "host/CommandErrors.h"

namespace VaultAccess {

namespace {

// The vault opened with the right secrets, but what it holds was written by
// something else: an item, vault or setting in a form no part of Palisor writes.
CommandFailure unreadableContents(const std::string& path) {
    return CommandFailure("The vault " + path +
                          " opened, but its contents cannot be read: an item, vault or setting "
                          "in it is not in the form Palisor writes.");
}

}  // namespace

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
    // askKey runs only when no key is kept, so a kept key never causes a prompt.
    std::string secretKey = kept ? *kept : askKey();
    std::unique_ptr<VaultStore> store;
    try {
        store = VaultStore::unlock(path, password, secretKey);
    } catch (const nlohmann::json::exception&) {
        throw unreadableContents(path);
    }
    // The key is kept only after VaultStore::unlock returned, so a wrong key that makes it throw
    // is never saved.
    if (!kept) keys.save(file.vaultId, secretKey);
    if (usedKey) *usedKey = secretKey;
    return store;
}

Opened open(const std::string& path, Prompter& prompter, const SecretKeyStore& keys) {
    // The header is read only for its existence check and discarded; unlock reads it again.
    header(path);  // no questions about a vault that is not there
    Opened opened;
    opened.password = prompter.secret("master password");
    opened.store = unlock(
        path, opened.password, keys, [&] { return prompter.secret("Secret Key"); },
        &opened.secretKey);
    return opened;
}

void change(VaultStore& store, VaultFileLock& lock, const std::function<void()>& change) {
    // The guard holds the file lock through both reload and change, so no other process saves
    // between reading the latest contents and making this change.
    VaultFileLock::Guard guard(lock);
    try {
        store.reloadIfChanged();
    } catch (const nlohmann::json::exception&) {
        throw unreadableContents(store.url());
    }
    change();
}

Vault receivingVault(const VaultStore& store) {
    const VaultPayload& payload = store.payload();
    std::vector<Vault> visible = visibleVaults(payload.vaults, payload.settings);
    // visibleVaults decides the order; its first entry is the receiving vault.
    if (!visible.empty()) return visible.front();
    throw CommandFailure("No vault is visible: travel mode hides them all.");
}

}  // namespace VaultAccess
