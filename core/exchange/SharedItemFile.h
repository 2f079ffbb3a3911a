#pragma once
// The file that carries one shared item, sealed under a key stretched from a
// passphrase. JSON with sorted keys: box, expiresAt (when the share expires),
// format, kdf.
#include <optional>
#include <string>

#include "core/common/Date.h"
#include "core/common/Json.h"
#include "core/crypto/KDFParams.h"
#include "core/crypto/SealedBoxData.h"

struct SharedItemFile {
    // Written into every file; not compared when reading.
    static constexpr const char* currentFormat = "palisor-share/1";

    std::string format = currentFormat;
    KDFParams kdf;
    std::optional<Date> expiresAt;  // absent: the share never expires
    SealedBoxData box;              // the item's JSON

    // expiresAt is left out when absent, never written as null.
    Json toJson() const;
    // Needs format, kdf (alg, iterations, salt) and box (iv, ct); expiresAt
    // may be missing or null. Throws nlohmann::json::exception for a missing
    // key, a wrong type or a date not in ISO 8601 form.
    static SharedItemFile fromJson(const Json& json);

    bool operator==(const SharedItemFile&) const = default;
};
