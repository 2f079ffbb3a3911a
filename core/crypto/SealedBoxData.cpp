/*
 * Maps a sealed blob to JSON and back; fromJson fills iv, then ct, in field order.
 */
#include "core/crypto/SealedBoxData.h"

Json SealedBoxData::toJson() const {
    return Json{{"ct", ct}, {"iv", iv}};
}

SealedBoxData SealedBoxData::fromJson(const Json& json) {
    return {JsonRead::string(json, "iv"), JsonRead::string(json, "ct")};
}
