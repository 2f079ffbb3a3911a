/*
 * Implements an item's creation, lookups and edits. Every lookup goes through one search helper
 * that scans fields in display order. The password, username and TOTP accessors combine lookups by
 * label and by kind, and turn an empty value into nullopt. setField and recordVersion change
 * fields and history but leave updatedAt to the caller.
 */
#include "core/model/Item.h"

#include <algorithm>

#include "core/common/Unicode.h"
#include "core/common/Uuid.h"
#include "core/model/MemberJson.h"

namespace {

// The return type follows the constness of `fields`, so one template serves both the const and the
// mutable overloads of field.
template <typename Fields, typename Match>
auto firstField(Fields& fields, Match match) -> decltype(&fields.front()) {
    auto it = std::find_if(fields.begin(), fields.end(), match);
    return it == fields.end() ? nullptr : &*it;
}

// A null field and an empty value both give nullopt; otherwise the value is copied out.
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
    return MemberJson::toJson(*this);
}

Item Item::fromJson(const Json& json, Date now) {
    return MemberJson::fromJson<Item>(json, now);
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
    // On a new login item the template field "username" exists with an empty value, so username()
    // returns nullopt without looking at later fields.
    if (!found) found = field("email");
    if (!found) found = field(FieldKind::email);
    return nonEmptyValue(found);
}

std::optional<std::string> Item::primaryURL() const {
    // Empty entries are skipped: urls ["", "a"] gives "a".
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
    // The version holds its own copy of the fields, so later edits to the item leave it unchanged.
    // With 20 versions already kept, the insert makes 21 and the resize drops the last, oldest
    // one.
    history.insert(history.begin(), ItemVersion{updatedAt, title, fields, notes});
    if (history.size() > maxHistory) history.resize(maxHistory);
}
