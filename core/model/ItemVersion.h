#pragma once
// An earlier state of an item, kept in its history.
#include <string>
#include <vector>

#include "core/common/Date.h"
#include "core/common/Json.h"
#include "core/model/Field.h"
#include "core/model/Members.h"

struct ItemVersion {
    Date savedAt{};  // the item's updatedAt when the version was taken
    std::string title;
    std::vector<Field> fields;
    std::string notes;

    // The members as JSON keys, and how each is read and written.
    static constexpr auto members();

    Json toJson() const;
    // All four keys are required; throws nlohmann::json::exception otherwise.
    static ItemVersion fromJson(const Json& json);

    bool operator==(const ItemVersion&) const = default;
};

constexpr auto ItemVersion::members() {
    using namespace Members;
    return std::tuple{
        plain("savedAt", &ItemVersion::savedAt),
        plain("title", &ItemVersion::title),
        plain("fields", &ItemVersion::fields),
        plain("notes", &ItemVersion::notes),
    };
}
static_assert(Members::describesAll<ItemVersion>());
