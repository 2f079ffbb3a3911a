/*
 * Maps item versions to and from JSON through MemberJson; every key is required.
 */
#include "core/model/ItemVersion.h"

#include "core/model/MemberJson.h"

Json ItemVersion::toJson() const {
    return MemberJson::toJson(*this);
}

ItemVersion ItemVersion::fromJson(const Json& json) {
    return MemberJson::fromJson<ItemVersion>(json, Date{});
}
