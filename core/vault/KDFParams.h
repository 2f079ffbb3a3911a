#pragma once
// How a key is stretched from a password: PBKDF2-HMAC-SHA-256.
#include <cstdint>
#include <string>

#include "core/common/Json.h"

struct KDFParams {
    std::string alg = "pbkdf2-sha256";  // written as is, never consulted
    std::int64_t iterations = 0;        // 1 … 4294967295 for a derivation to run
    std::string salt;                   // base-64 of the salt bytes

    bool operator==(const KDFParams&) const = default;
};

// JSON {"alg": …, "iterations": …, "salt": …}. fromJson needs all three keys
// with their types and throws nlohmann::json::exception otherwise. Defined in
// palisor_vault.
Json toJson(const KDFParams& kdf);
KDFParams kdfParamsFromJson(const Json& json);
