/*
 * Converts a share file to and from its JSON object. fromJson reads format, kdf, the optional
 * expiresAt, then box, so the first key in that order that is missing or mistyped is the one that
 * throws.
 */
#include "core/exchange/SharedItemFile.h"

Json SharedItemFile::toJson() const {
    Json json = {
        {"format", format},
        {"kdf", kdf.toJson()},
        {"box", box.toJson()},
    };
    if (expiresAt) json["expiresAt"] = IsoDate::toJson(*expiresAt);
    return json;
}

SharedItemFile SharedItemFile::fromJson(const Json& json) {
    SharedItemFile file;
    file.format = JsonRead::string(json, "format");
    file.kdf = KDFParams::fromJson(JsonRead::object(json, "kdf"));
    if (const Json* expiry = JsonRead::optMember(json, "expiresAt"))
        file.expiresAt = IsoDate::fromJson(*expiry);
    file.box = SealedBoxData::fromJson(JsonRead::object(json, "box"));
    return file;
}
