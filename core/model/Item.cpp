#include "core/model/Item.h"

#include <algorithm>

#include "core/common/Unicode.h"
#include "core/common/Uuid.h"

namespace {

std::vector<std::string> stringList(const Json& json, const char* key) {
    std::vector<std::string> out;
    if (const Json* array = JsonRead::optArray(json, key)) {
        for (const Json& element : *array) {
            if (!element.is_string()) {
                JsonRead::typeError(element, std::string("'") + key + "' holds a non-string");
            }
            out.push_back(element.get<std::string>());
        }
    }
    return out;
}

std::optional<Date> optDate(const Json& json, const char* key) {
    if (const Json* value = JsonRead::optMember(json, key)) return IsoDate::fromJson(*value);
    return std::nullopt;
}

template <typename Fields, typename Match>
auto firstField(Fields& fields, Match match) -> decltype(&fields.front()) {
    auto it = std::find_if(fields.begin(), fields.end(), match);
    return it == fields.end() ? nullptr : &*it;
}

std::optional<std::string> nonEmptyValue(const Field* field) {
    if (!field || field->value.empty()) return std::nullopt;
    return field->value;
}

}  // namespace

Item Item::make(const std::string& vaultId, ItemCategory category, const std::string& title,
                Date now) {
    Item item;
    item.id = Uuid::make();
    item.vaultId = vaultId;
    item.category = category;
    item.title = title;
    item.fields = templateFields(category);
    item.createdAt = now;
    item.updatedAt = now;
    return item;
}

Json Item::toJson() const {
    Json historyJson = Json::array();
    for (const ItemVersion& version : history)
        historyJson.push_back(version.toJson());
    Json json = {
        {"id", Uuid::toJson(id)},
        {"vaultId", Uuid::toJson(vaultId)},
        {"category", std::string(rawValue(category))},
        {"title", title},
        {"favorite", favorite},
        {"tags", tags},
        {"fields", Field::listToJson(fields)},
        {"urls", urls},
        {"notes", notes},
        {"createdAt", IsoDate::toJson(createdAt)},
        {"updatedAt", IsoDate::toJson(updatedAt)},
        {"history", std::move(historyJson)},
        {"agentAccess", agentAccess},
    };
    if (trashedAt) json["trashedAt"] = IsoDate::toJson(*trashedAt);
    if (lastUsedAt) json["lastUsedAt"] = IsoDate::toJson(*lastUsedAt);
    return json;
}

Item Item::fromJson(const Json& json, Date now) {
    Item item;
    item.id = Uuid::fromJson(JsonRead::member(json, "id"));
    item.vaultId = Uuid::fromJson(JsonRead::member(json, "vaultId"));
    const std::string raw = JsonRead::string(json, "category");
    auto category = itemCategoryFromRawValue(raw);
    if (!category)
        JsonRead::typeError(JsonRead::member(json, "category"), "unknown category: " + raw);
    item.category = *category;
    item.title = JsonRead::optString(json, "title").value_or("");
    item.favorite = JsonRead::optBoolean(json, "favorite").value_or(false);
    item.tags = stringList(json, "tags");
    if (const Json* fields = JsonRead::optArray(json, "fields")) {
        item.fields = Field::listFromJson(*fields);
    }
    item.urls = stringList(json, "urls");
    item.notes = JsonRead::optString(json, "notes").value_or("");
    item.createdAt = optDate(json, "createdAt").value_or(now);
    item.updatedAt = optDate(json, "updatedAt").value_or(item.createdAt);
    item.trashedAt = optDate(json, "trashedAt");
    item.lastUsedAt = optDate(json, "lastUsedAt");
    if (const Json* history = JsonRead::optArray(json, "history")) {
        for (const Json& version : *history)
            item.history.push_back(ItemVersion::fromJson(version));
    }
    item.agentAccess = JsonRead::optBoolean(json, "agentAccess").value_or(false);
    return item;
}

const Field* Item::field(std::string_view label) const {
    return firstField(fields,
                      [&](const Field& f) { return Unicode::equalsIgnoringCase(f.label, label); });
}

Field* Item::field(std::string_view label) {
    return firstField(fields,
                      [&](const Field& f) { return Unicode::equalsIgnoringCase(f.label, label); });
}

const Field* Item::field(FieldKind kind) const {
    return firstField(fields, [&](const Field& f) { return f.kind == kind; });
}

Field* Item::field(FieldKind kind) {
    return firstField(fields, [&](const Field& f) { return f.kind == kind; });
}

std::optional<std::string> Item::password() const {
    // A field labelled "password" wins even when it is empty.
    const Field* found = field("password");
    if (!found) found = field(FieldKind::concealed);
    return nonEmptyValue(found);
}

std::optional<std::string> Item::username() const {
    // The first field found decides, even when its value is empty.
    const Field* found = field("username");
    if (!found) found = field("email");
    if (!found) found = field(FieldKind::email);
    return nonEmptyValue(found);
}

std::optional<std::string> Item::primaryURL() const {
    for (const std::string& url : urls) {
        if (!url.empty()) return url;
    }
    return std::nullopt;
}

std::optional<std::string> Item::totpSecret() const {
    return nonEmptyValue(field(FieldKind::totp));
}

void Item::setField(std::string_view label, const std::string& value, FieldKind kind) {
    if (Field* existing = field(label)) {
        existing->value = value;
    } else {
        fields.push_back(Field::make(std::string(label), value, kind));
    }
}

void Item::recordVersion() {
    history.insert(history.begin(), ItemVersion{updatedAt, title, fields, notes});
    if (history.size() > maxHistory) history.resize(maxHistory);
}
