/*
 * Maps vault items to and from the API's JSON: a summary shape, built either as a Json object or
 * written straight into text with the same key order, a full shape that adds the secrets, fields
 * and the current one-time code, and the reading of request bodies into item changes and generator
 * settings. A member that the JsonRead helpers return nothing for leaves the item or the default
 * options unchanged.
 */
#include "core/server/ItemProjection.h"

#include <algorithm>

#include "core/common/JsonWriter.h"
#include "core/domain/DomainMatcher.h"
#include "core/generators/PasswordGenerator.h"
#include "core/generators/TOTP.h"

namespace ItemProjection {

namespace {

// An absent value becomes JSON null, so the key is present either way.
Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// The array when every element is text; nullptr otherwise.
const Json* textArray(const Json& object, const char* key) {
    // One element that is not text rejects the whole array, and the caller then keeps the item's
    // current list.
    const Json* array = JsonRead::looseArray(object, key);
    if (!array) return nullptr;
    for (const Json& element : *array)
        if (!element.is_string()) return nullptr;
    return array;
}

}  // namespace

Json summary(const Item& item) {
    return Json{
        {"id", item.id},
        {"title", item.title},
        {"category", rawValue(item.category)},
        {"urls", item.urls},
        {"username", optionalText(item.username())},
        {"hasTotp", item.totpSecret().has_value()},
        {"favorite", item.favorite},
        {"tags", item.tags},
        {"agentAccess", item.agentAccess},
        {"updatedAt", IsoDate::format(item.updatedAt)},
    };
}

void appendSummary(std::string& out, const Item& item) {
    // The members in the order of their keys, as a Json object keeps them.
    out += "{\"agentAccess\":";
    JsonWriter::boolean(out, item.agentAccess);
    out += ",\"category\":";
    JsonWriter::string(out, rawValue(item.category));
    out += ",\"favorite\":";
    JsonWriter::boolean(out, item.favorite);
    out += ",\"hasTotp\":";
    JsonWriter::boolean(out, item.totpSecret().has_value());
    out += ",\"id\":";
    JsonWriter::string(out, item.id);
    out += ",\"tags\":";
    JsonWriter::strings(out, item.tags);
    out += ",\"title\":";
    JsonWriter::string(out, item.title);
    out += ",\"updatedAt\":";
    JsonWriter::date(out, item.updatedAt);
    out += ",\"urls\":";
    JsonWriter::strings(out, item.urls);
    out += ",\"username\":";
    // No username is written as null, as optionalText() gives in summary().
    if (auto username = item.username())
        JsonWriter::string(out, *username);
    else
        out += "null";
    out += '}';
}

Json full(const Item& item, Date now) {
    Json object = summary(item);
    object["password"] = optionalText(item.password());
    object["notes"] = item.notes;
    Json fields = Json::array();
    for (const Field& field : item.fields) {
        // File fields are left out of the answer.
        if (field.kind == FieldKind::file) continue;
        fields.push_back(
            Json{{"label", field.label}, {"value", field.value}, {"kind", rawValue(field.kind)}});
    }
    object["fields"] = std::move(fields);
    if (auto secret = item.totpSecret()) {
        // A secret that TOTP::parse rejects leaves out "totp", while "hasTotp" from summary()
        // stays true.
        if (auto totp = TOTP::parse(*secret)) object["totp"] = totp->code(now);
    }
    return object;
}

void apply(const Json& object, Item& item) {
    if (!object.is_object()) return;
    if (auto title = JsonRead::looseString(object, "title")) item.title = *title;
    // The username is kept as the field labelled "username", of kind email, like the password and
    // one-time password below.
    if (auto username = JsonRead::looseString(object, "username"))
        item.setField("username", *username, FieldKind::email);
    if (auto password = JsonRead::looseString(object, "password"))
        item.setField("password", *password, FieldKind::concealed);
    if (auto totp = JsonRead::looseString(object, "totp"))
        item.setField("one-time password", *totp, FieldKind::totp);
    if (auto notes = JsonRead::looseString(object, "notes")) item.notes = *notes;
    // A non-empty "url" replaces the whole list with that one URL; an empty one is ignored, and
    // "urls", read next, wins when both are sent.
    if (auto url = JsonRead::looseString(object, "url"); url && !url->empty()) item.urls = {*url};
    if (const Json* urls = textArray(object, "urls"))
        item.urls = urls->get<std::vector<std::string>>();
    if (const Json* tags = textArray(object, "tags"))
        item.tags = tags->get<std::vector<std::string>>();
    if (auto raw = JsonRead::looseString(object, "category")) {
        // An unknown category name leaves the category unchanged.
        if (auto category = itemCategoryFromRawValue(*raw)) item.category = *category;
    }
    const Json* fields = JsonRead::looseArray(object, "fields");
    // An array holding anything but objects is ignored as a whole.
    if (fields && std::all_of(fields->begin(), fields->end(),
                              [](const Json& entry) { return entry.is_object(); })) {
        for (const Json& entry : *fields) {
            auto label = JsonRead::looseString(entry, "label");
            if (!label) continue;  // also skips the empty object
            // A missing value sets empty text, and a missing or unknown kind gives
            // FieldKind::text.
            std::string value = JsonRead::looseString(entry, "value").value_or("");
            FieldKind kind = FieldKind::text;
            if (auto raw = JsonRead::looseString(entry, "kind"))
                kind = fieldKindFromRawValue(*raw).value_or(FieldKind::text);
            item.setField(*label, value, kind);
        }
    }
}

GeneratorOptions options(const Json& object) {
    GeneratorOptions options;  // random, 20 characters, digits and symbols
    if (!object.is_object()) return options;
    // Only a word count of 1 or more switches to memorable mode; 0 or a negative count keeps
    // random mode.
    if (auto words = JsonRead::looseInteger(object, "words"); words && *words >= 1) {
        options.mode = GeneratorOptions::Mode::memorable;
        options.words = *words;
    }
    // The length is read in either mode.
    if (auto length = JsonRead::looseInteger(object, "length")) options.length = *length;
    if (auto symbols = JsonRead::looseBoolean(object, "symbols")) options.symbols = *symbols;
    if (auto digits = JsonRead::looseBoolean(object, "digits")) options.digits = *digits;
    return options;
}

std::string generate(const Json& object) {
    return PasswordGenerator::generate(options(object));
}

Item newLogin(const std::string& vaultId, Date now) {
    // The new login starts with an empty title.
    return Item::make(vaultId, ItemCategory::login, "", now);
}

std::string defaultTitle(const Item& item) {
    if (auto url = item.primaryURL()) {
        // The host that DomainMatcher::host finds in the primary URL; "New login" when there is no
        // URL or no host can be found.
        if (auto host = DomainMatcher::host(*url)) return *host;
    }
    return "New login";
}

}  // namespace ItemProjection
