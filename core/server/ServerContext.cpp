/*
 * Forwards the server's calls to the host service through a weak pointer that is locked anew for
 * each call, so every forwarding step does nothing once the host is gone. It also applies the
 * visibility rules for API access. An item is found only by an id that parses as a UUID, outside
 * the trash and in a visible vault. A new login goes to the first visible vault.
 */
#include "core/server/ServerContext.h"

#include "core/common/Uuid.h"
#include "core/model/VaultSettings.h"
#include "core/server/ActivityEntry.h"
#include "core/server/ItemProjection.h"
#include "core/vault/VaultStore.h"

VaultStore* ServerContext::store() const {
    auto service = host();
    return service ? service->store() : nullptr;
}

void ServerContext::requestUnlock(const APIClient& client) const {
    if (auto service = host()) service->requestUnlock(client.name);
}

void ServerContext::record(std::string_view clientName, std::string_view action,
                           std::string_view detail) const {
    if (auto service = host()) {
        service->record(ActivityEntry::make(clock.now(), std::string(clientName),
                                            std::string(action), std::string(detail)));
    }
}

void ServerContext::vaultDidChange() const {
    if (auto service = host()) service->vaultDidChange();
}

namespace {

bool isVisibleVault(const VaultStore& store, const std::string& vaultId) {
    // Calls visibleVaults afresh on every lookup, reading the vaults and settings as they stand
    // now.
    for (const Vault& vault : visibleVaults(store.payload().vaults, store.payload().settings))
        if (vault.id == vaultId) return true;
    return false;
}

}  // namespace

const Item* ServerContext::find(const VaultStore& store, std::string_view id) {
    auto canonical = Uuid::parse(id);
    // An id that does not parse as a UUID is refused before the store is consulted.
    if (!canonical) return nullptr;
    const Item* item = store.item(*canonical);
    if (!item || item->isTrashed() || !isVisibleVault(store, item->vaultId)) return nullptr;
    return item;
}

std::optional<Item> ServerContext::newLogin(const VaultStore& store) const {
    auto vaults = visibleVaults(store.payload().vaults, store.payload().settings);
    if (vaults.empty()) return std::nullopt;
    return ItemProjection::newLogin(vaults.front().id, clock.now());
}
