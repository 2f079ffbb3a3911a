#pragma once
// How a key is stretched from a password: PBKDF2-HMAC-SHA-256.
#include <cstdint>
#include <string>

#include "core/common/Json.h"

struct KDFParams {
    std::string alg = "pbkdf2-sha256";  // written as is, never consulted
    std::int64_t iterations = 0;        // 1 … 4294967295 for a derivation to run
    std::string salt;                   // base-64 of the salt bytes

    // JSON {"alg": …, "iterations": …, "salt": …}. fromJson needs all three
    // keys with their types (an integral count) and throws
    // nlohmann::json::exception otherwise.
    Json toJson() const;
    static KDFParams fromJson(const Json& json);

    bool operator==(const KDFParams&) const = default;
};
