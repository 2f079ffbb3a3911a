#pragma once
// One labelled value of an item.
#include <optional>
#include <string>
#include <vector>

#include "core/common/Json.h"
#include "core/model/FieldKind.h"

struct Field {
    std::string id;  // upper-case UUID
    std::string label;
    std::string value;
    FieldKind kind = FieldKind::text;
    std::optional<std::string> fileName;  // attached file name, for kind file

    // A field with a fresh random id.
    static Field make(std::string label, std::string value, FieldKind kind,
                      std::optional<std::string> fileName = std::nullopt);

    // Every key is written; fileName only when present.
    Json toJson() const;
    // Needs id, label, value and kind; fileName may be missing or null.
    // Throws nlohmann::json::exception for a missing key, a wrong type, a
    // malformed UUID or an unknown kind.
    static Field fromJson(const Json& json);
    // A list of fields as a JSON array, and back (each element read as above;
    // a non-array throws).
    static Json listToJson(const std::vector<Field>& fields);
    static std::vector<Field> listFromJson(const Json& array);

    bool operator==(const Field&) const = default;
};
