#pragma once
// What the routes and the MCP endpoint share: the weakly held host, the app
// version, the clock, and the steps both take (item lookup, activity entries,
// the new-item defaults).
#include <memory>
#include <string>
#include <string_view>

#include "core/common/Clock.h"
#include "core/model/Item.h"
#include "core/server/APIClient.h"
#include "core/server/VaultService.h"

class VaultStore;

struct ServerContext {
    std::weak_ptr<VaultService> service;
    std::string version;
    const Clock& clock;

    // The host, re-read at every use; nullptr when it is gone.
    std::shared_ptr<VaultService> host() const { return service.lock(); }
    // The open vault, or nullptr when the host is gone or locked.
    VaultStore* store() const;
    // Tells the host (if any) that `client` wants the vault unlocked.
    void requestUnlock(const APIClient& client) const;
    // Appends an activity entry at now for the client's name; skipped without a host.
    void record(std::string_view clientName, std::string_view action,
                std::string_view detail) const;
    // Tells the host (if any) that an item was saved through the API.
    void vaultDidChange() const;

    // The item with that id (either case) when it exists, is not in the
    // trash and belongs to a visible vault; items are never found by title.
    static const Item* find(const VaultStore& store, std::string_view id);
    // A login as the API creates it: the first visible vault (nullopt when
    // there is none), the login template, created and updated now.
    std::optional<Item> newLogin(const VaultStore& store) const;
};
