#pragma once
// A blob sealed with AES-256-GCM, as the vault and share files store it.
#include <string>

#include "core/common/Json.h"

struct SealedBoxData {
    std::string iv;  // base-64 of the 12-byte nonce
    std::string ct;  // base-64 of the ciphertext followed by the 16-byte tag

    bool operator==(const SealedBoxData&) const = default;
};

// JSON {"ct": …, "iv": …}. fromJson needs both keys as strings and throws
// nlohmann::json::exception otherwise. Defined in palisor_vault.
Json toJson(const SealedBoxData& box);
SealedBoxData sealedBoxFromJson(const Json& json);
