#pragma once
// The vault file: a plain header and two sealed parts. Both sealed parts take
// the vaultId text, exactly as stored, as associated data.
#include <string>
#include <string_view>

#include "core/common/Date.h"
#include "core/common/Json.h"
#include "core/crypto/KDFParams.h"
#include "core/crypto/SealedBoxData.h"

struct VaultFile {
    // The only format this build reads and writes.
    static constexpr std::string_view currentFormat = "palisor/1";

    std::string format{currentFormat};
    std::string name;     // display name, changed by rename
    std::string vaultId;  // lower-case UUID text, made once at creation
    KDFParams kdf;
    SealedBoxData wrappedKey;  // the vault key under the key-encryption key
    SealedBoxData data;        // the VaultPayload JSON under the vault key
    Date updatedAt{};          // time of the last save

    // Sorted keys, ISO dates. fromJson needs every key with its type (the
    // format's value is not checked here) and throws nlohmann::json::exception
    // otherwise.
    Json toJson() const;
    static VaultFile fromJson(const Json& json);

    bool operator==(const VaultFile&) const = default;
};
