#pragma once
// One labelled value of an item.
#include <optional>
#include <string>
#include <vector>

#include "core/common/Json.h"
#include "core/model/FieldKind.h"
#include "core/model/Members.h"

struct Field {
    std::string id;  // upper-case UUID
    std::string label;
    std::string value;
    FieldKind kind = FieldKind::text;
    std::optional<std::string> fileName;  // attached file name, for kind file

    // A field with a fresh random id.
    static Field make(std::string label, std::string value, FieldKind kind,
                      std::optional<std::string> fileName = std::nullopt);

    // The members as JSON keys, and how each is read and written.
    static constexpr auto members();

    // Every key is written; fileName only when present.
    Json toJson() const;
    // Needs id, label, value and kind; fileName may be missing or null.
    // Throws nlohmann::json::exception for a missing key, a wrong type, a
    // malformed UUID or an unknown kind.
    static Field fromJson(const Json& json);

    bool operator==(const Field&) const = default;
};

constexpr auto Field::members() {
    using namespace Members;
    return std::tuple{
        uuid("id", &Field::id),
        plain("label", &Field::label),
        plain("value", &Field::value),
        raw("kind", &Field::kind, fieldKindFromRawValue, "unknown field kind: "),
        plain("fileName", &Field::fileName, Missing::empty),
    };
}
static_assert(Members::describesAll<Field>());
