#include "core/model/Field.h"

#include "core/common/Uuid.h"

Field Field::make(std::string label, std::string value, FieldKind kind,
                  std::optional<std::string> fileName) {
    return Field{Uuid::make(), std::move(label), std::move(value), kind, std::move(fileName)};
}

Json Field::toJson() const {
    Json json = {
        {"id", Uuid::toJson(id)},
        {"label", label},
        {"value", value},
        {"kind", std::string(rawValue(kind))},
    };
    if (fileName) json["fileName"] = *fileName;
    return json;
}

Field Field::fromJson(const Json& json) {
    Field field;
    field.id = Uuid::fromJson(JsonRead::member(json, "id"));
    field.label = JsonRead::string(json, "label");
    field.value = JsonRead::string(json, "value");
    const std::string raw = JsonRead::string(json, "kind");
    auto kind = fieldKindFromRawValue(raw);
    if (!kind) JsonRead::typeError(JsonRead::member(json, "kind"), "unknown field kind: " + raw);
    field.kind = *kind;
    field.fileName = JsonRead::optString(json, "fileName");
    return field;
}

Json Field::listToJson(const std::vector<Field>& fields) {
    Json array = Json::array();
    for (const Field& field : fields)
        array.push_back(field.toJson());
    return array;
}

std::vector<Field> Field::listFromJson(const Json& array) {
    if (!array.is_array()) JsonRead::typeError(array, "fields must be an array");
    std::vector<Field> fields;
    fields.reserve(array.size());
    for (const Json& element : array)
        fields.push_back(fromJson(element));
    return fields;
}
