/*
 * Builds vaults with fresh random ids and converts them to and from JSON. personal() is make()
 * with fixed values. fromJson reads every field through JsonRead, so a missing key makes it fail
 * instead of taking a default.
 */
#include "core/model/Vault.h"

#include "core/common/Uuid.h"

Vault Vault::make(std::string name, std::string symbol, bool travelSafe) {
    return Vault{Uuid::make(), std::move(name), std::move(symbol), travelSafe};
}

Vault Vault::personal() {
    return make("Personal", "house", true);
}

Json Vault::toJson() const {
    return {
        {"id", Uuid::toJson(id)},
        {"name", name},
        {"symbol", symbol},
        {"travelSafe", travelSafe},
    };
}

Vault Vault::fromJson(const Json& json) {
    Vault vault;
    vault.id = Uuid::fromJson(JsonRead::member(json, "id"));
    vault.name = JsonRead::string(json, "name");
    vault.symbol = JsonRead::string(json, "symbol");
    vault.travelSafe = JsonRead::boolean(json, "travelSafe");
    return vault;
}
