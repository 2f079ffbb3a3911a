#pragma once
// A named group of items inside a vault file.
#include <string>

#include "core/common/Json.h"

struct Vault {
    std::string id;  // upper-case UUID; items point to it with their vaultId
    std::string name;
    std::string symbol;       // name of the icon image
    bool travelSafe = false;  // stays visible while travel mode is on

    // A vault with a fresh random id.
    static Vault make(std::string name, std::string symbol, bool travelSafe);
    // The vault every new vault file starts with: "Personal", "house", travel-safe.
    static Vault personal();

    Json toJson() const;
    // All four keys are required; throws nlohmann::json::exception otherwise.
    static Vault fromJson(const Json& json);

    bool operator==(const Vault&) const = default;
};
