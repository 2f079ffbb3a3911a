#include "core/model/ItemVersion.h"

Json ItemVersion::toJson() const {
    return {
        {"savedAt", IsoDate::toJson(savedAt)},
        {"title", title},
        {"fields", Field::listToJson(fields)},
        {"notes", notes},
    };
}

ItemVersion ItemVersion::fromJson(const Json& json) {
    ItemVersion version;
    version.savedAt = IsoDate::fromJson(JsonRead::member(json, "savedAt"));
    version.title = JsonRead::string(json, "title");
    version.fields = Field::listFromJson(JsonRead::array(json, "fields"));
    version.notes = JsonRead::string(json, "notes");
    return version;
}
