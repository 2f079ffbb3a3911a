/*
 * Serializes vault settings to JSON and reads them back leniently, starting from the member
 * defaults so that partial objects still load. Also filters a vault list by the travel-mode
 * setting.
 */
#include "core/model/VaultSettings.h"

Json VaultSettings::toJson() const {
    return {
        {"autoLockMinutes", autoLockMinutes}, {"clipboardClearSeconds", clipboardClearSeconds},
        {"travelMode", travelMode},           {"vuvovidoriOnline", vuvovidoriOnline},
        {"lockOnSleep", lockOnSleep},
    };
}

VaultSettings VaultSettings::fromJson(const Json& json) {
    VaultSettings s;  // starts at the defaults
    s.autoLockMinutes = JsonRead::optInteger(json, "autoLockMinutes").value_or(s.autoLockMinutes);
    s.clipboardClearSeconds =
        JsonRead::optInteger(json, "clipboardClearSeconds").value_or(s.clipboardClearSeconds);
    s.travelMode = JsonRead::optBoolean(json, "travelMode").value_or(s.travelMode);
    s.vuvovidoriOnline =
        JsonRead::optBoolean(json, "vuvovidoriOnline").value_or(s.vuvovidoriOnline);
    s.lockOnSleep = JsonRead::optBoolean(json, "lockOnSleep").value_or(s.lockOnSleep);
    return s;
}

std::vector<Vault> visibleVaults(const std::vector<Vault>& vaults, const VaultSettings& settings) {
    // With travel mode off, the whole list is returned as a copy. With it on, only travel-safe
    // vaults pass: the one made by personal() stays, and one made with travelSafe false drops out.
    if (!settings.travelMode) return vaults;
    std::vector<Vault> visible;
    for (const Vault& vault : vaults) {
        if (vault.travelSafe) visible.push_back(vault);
    }
    return visible;
}
