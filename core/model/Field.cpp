/*
 * Creates fields with fresh ids and maps them to and from JSON through MemberJson.
 */
#include "core/model/Field.h"

#include "core/common/Uuid.h"
#include "core/model/MemberJson.h"

Field Field::make(std::string label, std::string value, FieldKind kind,
                  std::optional<std::string> fileName) {
    return Field{Uuid::make(), std::move(label), std::move(value), kind, std::move(fileName)};
}

Json Field::toJson() const {
    return MemberJson::toJson(*this);
}

Field Field::fromJson(const Json& json) {
    // No Field member uses Missing::now, so the date passed here is never read.
    return MemberJson::fromJson<Field>(json, Date{});
}
