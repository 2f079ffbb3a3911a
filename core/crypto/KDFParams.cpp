/*
 * Maps KDFParams to its three-key JSON object and back, filling fields in declaration order.
 */
#include "core/crypto/KDFParams.h"

Json KDFParams::toJson() const {
    return Json{{"alg", alg}, {"iterations", iterations}, {"salt", salt}};
}

KDFParams KDFParams::fromJson(const Json& json) {
    return {JsonRead::string(json, "alg"), JsonRead::integer(json, "iterations"),
            JsonRead::string(json, "salt")};
}
