#pragma once
// A blob sealed with AES-256-GCM, as the vault and share files store it.
#include <string>

#include "core/common/Json.h"

struct SealedBoxData {
    std::string iv;  // base-64 of the 12-byte nonce
    std::string ct;  // base-64 of the ciphertext followed by the 16-byte tag

    // JSON {"ct": …, "iv": …}. fromJson needs both keys as strings and throws
    // nlohmann::json::exception otherwise.
    Json toJson() const;
    static SealedBoxData fromJson(const Json& json);

    bool operator==(const SealedBoxData&) const = default;
};
