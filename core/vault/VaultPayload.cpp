/*
 * Converts the decrypted payload to and from JSON. toJson writes vaults and items as arrays in
 * their stored order, beside settings. fromJson reads vaults, then items, then settings, sizing
 * each vector from its array first. It passes the same `now` to every Item, so every item lacking
 * a creation date gets one identical fallback.
 */
#include "core/vault/VaultPayload.h"

Json VaultPayload::toJson() const {
    Json vaultList = Json::array();
    for (const Vault& vault : vaults)
        vaultList.push_back(vault.toJson());
    Json itemList = Json::array();
    for (const Item& item : items)
        itemList.push_back(item.toJson());
    return Json{{"items", std::move(itemList)},
                {"settings", settings.toJson()},
                {"vaults", std::move(vaultList)}};
}

VaultPayload VaultPayload::fromJson(const Json& json, Date now) {
    VaultPayload payload;
    const Json& vaultList = JsonRead::array(json, "vaults");
    payload.vaults.reserve(vaultList.size());
    for (const Json& vault : vaultList)
        payload.vaults.push_back(Vault::fromJson(vault));
    const Json& itemList = JsonRead::array(json, "items");
    payload.items.reserve(itemList.size());
    for (const Json& item : itemList)
        payload.items.push_back(Item::fromJson(item, now));
    payload.settings = VaultSettings::fromJson(JsonRead::object(json, "settings"));
    return payload;
}
