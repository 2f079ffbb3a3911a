#pragma once
// One entry of a vault: a login, a card, a note, a key...
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Date.h"
#include "core/common/Json.h"
#include "core/model/Field.h"
#include "core/model/FieldKind.h"
#include "core/model/ItemCategory.h"
#include "core/model/ItemVersion.h"
#include "core/model/Members.h"

struct Item {
    // Most versions kept in history.
    static constexpr std::size_t maxHistory = 20;

    std::string id;       // upper-case UUID; never changes
    std::string vaultId;  // the id of the Vault the item belongs to
    ItemCategory category = ItemCategory::login;
    std::string title;
    bool favorite = false;
    std::vector<std::string> tags;
    std::vector<Field> fields;  // display order
    std::vector<std::string> urls;
    std::string notes;
    Date createdAt{};
    Date updatedAt{};
    std::optional<Date> trashedAt;
    std::optional<Date> lastUsedAt;
    std::vector<ItemVersion> history;  // newest first, at most maxHistory
    bool agentAccess = false;

    // A new item with a fresh id and the category's template fields, created
    // and updated at `now`; everything else empty or false.
    static Item make(const std::string& vaultId, ItemCategory category, const std::string& title,
                     Date now);

    // Each member with its JSON key and its rule for a missing key, in
    // declared order. toJson, fromJson and the vault file's text form all
    // walk this list: a new member goes here too (the check after the
    // definition refuses to compile until it does).
    static constexpr auto members();

    // Every key is written; trashedAt and lastUsedAt only when present.
    Json toJson() const;
    // Lenient: id, vaultId and category are required; any other key that is
    // missing or null takes its default (createdAt defaults to `now`,
    // updatedAt to createdAt). A wrong type, a malformed UUID or date, or an
    // unknown category or kind throws nlohmann::json::exception.
    static Item fromJson(const Json& json, Date now);

    // The first field whose label equals `label` ignoring case (whole string,
    // full Unicode case folding), or nullptr.
    const Field* field(std::string_view label) const;
    Field* field(std::string_view label);
    // The first field of that kind, or nullptr.
    const Field* field(FieldKind kind) const;
    Field* field(FieldKind kind);

    // The "password" field's value if there is such a field, else the first
    // concealed field's; nullopt when none is found or the value is empty.
    std::optional<std::string> password() const;
    // The first of fields "username", "email", then the first email-kind
    // field; nullopt when none is found or the value found is empty.
    std::optional<std::string> username() const;
    // The first non-empty entry of urls.
    std::optional<std::string> primaryURL() const;
    // The first totp field's value, nullopt when none or empty.
    std::optional<std::string> totpSecret() const;
    bool isTrashed() const { return trashedAt.has_value(); }

    // Sets the value of the first field labelled `label` (ignoring case),
    // keeping its id, label and kind; appends a new field of `kind` when no
    // label matches. Leaves updatedAt and history alone.
    void setField(std::string_view label, const std::string& value, FieldKind kind);
    // Pushes the current title, fields and notes (saved at updatedAt) to the
    // front of history, dropping the oldest beyond maxHistory.
    void recordVersion();

    bool operator==(const Item&) const = default;
};

constexpr auto Item::members() {
    using namespace Members;
    return std::tuple{
        uuid("id", &Item::id),
        uuid("vaultId", &Item::vaultId),
        raw("category", &Item::category, itemCategoryFromRawValue, "unknown category: "),
        plain("title", &Item::title, Missing::empty),
        plain("favorite", &Item::favorite, Missing::empty),
        plain("tags", &Item::tags, Missing::empty),
        plain("fields", &Item::fields, Missing::empty),
        plain("urls", &Item::urls, Missing::empty),
        plain("notes", &Item::notes, Missing::empty),
        plain("createdAt", &Item::createdAt, Missing::now),
        sameAs("updatedAt", &Item::updatedAt, &Item::createdAt),
        plain("trashedAt", &Item::trashedAt, Missing::empty),
        plain("lastUsedAt", &Item::lastUsedAt, Missing::empty),
        plain("history", &Item::history, Missing::empty),
        plain("agentAccess", &Item::agentAccess, Missing::empty),
    };
}
static_assert(Members::describesAll<Item>());
