/*
 * Converts a VaultFile to and from JSON. toJson writes the seven keys in sorted order, with the
 * KDF and both sealed parts as nested objects. fromJson reads each key in turn and does not check
 * the format; readHeader in VaultStore does that check.
 */
#include "core/vault/VaultFile.h"

Json VaultFile::toJson() const {
    return Json{{"data", data.toJson()},
                {"format", format},
                {"kdf", kdf.toJson()},
                {"name", name},
                {"updatedAt", IsoDate::toJson(updatedAt)},
                {"vaultId", vaultId},
                {"wrappedKey", wrappedKey.toJson()}};
}

VaultFile VaultFile::fromJson(const Json& json) {
    VaultFile file;
    file.format = JsonRead::string(json, "format");
    file.name = JsonRead::string(json, "name");
    file.vaultId = JsonRead::string(json, "vaultId");
    file.kdf = KDFParams::fromJson(JsonRead::object(json, "kdf"));
    file.wrappedKey = SealedBoxData::fromJson(JsonRead::object(json, "wrappedKey"));
    file.data = SealedBoxData::fromJson(JsonRead::object(json, "data"));
    file.updatedAt = IsoDate::fromJson(JsonRead::member(json, "updatedAt"));
    return file;
}
