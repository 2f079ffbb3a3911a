#pragma once
// Vault-wide settings stored beside the vaults, and the travel-mode rule.
#include <cstdint>
#include <vector>

#include "core/common/Json.h"
#include "core/model/Vault.h"

struct VaultSettings {
    std::int64_t autoLockMinutes = 10;
    std::int64_t clipboardClearSeconds = 90;
    bool travelMode = false;
    bool vuvovidoriOnline = true;  // the online breach check
    bool lockOnSleep = true;

    // All five keys are written.
    Json toJson() const;
    // Lenient: a missing or null key takes its default; a wrong type throws
    // nlohmann::json::exception.
    static VaultSettings fromJson(const Json& json);

    bool operator==(const VaultSettings&) const = default;
};

// The vaults the user may see, in stored order: all of them, or only the
// travel-safe ones while travel mode is on.
std::vector<Vault> visibleVaults(const std::vector<Vault>& vaults, const VaultSettings& settings);
