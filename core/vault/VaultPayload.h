#pragma once
// The decrypted contents of a vault file.
#include <vector>

#include "core/common/Date.h"
#include "core/common/Json.h"
#include "core/model/Item.h"
#include "core/model/Vault.h"
#include "core/model/VaultSettings.h"

struct VaultPayload {
    std::vector<Vault> vaults;
    std::vector<Item> items;  // every item of every vault, trashed ones included
    VaultSettings settings;

    Json toJson() const;
    // The keys vaults, items and settings are required; items and settings are
    // read leniently (`now` is the creation date of an item without one).
    // Throws nlohmann::json::exception.
    static VaultPayload fromJson(const Json& json, Date now);

    bool operator==(const VaultPayload&) const = default;
};
