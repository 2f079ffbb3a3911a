/*
 * Describes each item category in one table row holding its raw value, title, icon name and
 * template field list, and answers category queries from those rows. The rows hold vectors, so the
 * table is built at run time rather than at compile time. templateFields turns a row's label and
 * kind pairs into real fields.
 */
#include "core/model/ItemCategory.h"

#include <utility>

#include "core/common/EnumTable.h"

namespace {

using K = FieldKind;
using Template = std::vector<std::pair<std::string_view, FieldKind>>;

// One row per category: value is the enumerator the row belongs to, raw and title are its JSON and
// display forms, and symbol is its icon name.
struct CategoryInfo {
    ItemCategory value;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
    Template fields;  // label and kind of each template field, in order
};

// In declaration order, so that a category's entry is at its own index.
const CategoryInfo categories[] = {
    {ItemCategory::login,
     "login",
     "Login",
     "person.crop.circle",
     {{"username", K::email}, {"password", K::concealed}, {"one-time password", K::totp}}},
    {ItemCategory::password, "password", "Password", "key", {{"password", K::concealed}}},
    {ItemCategory::creditCard,
     "creditCard",
     "Credit Card",
     "creditcard",
     {{"cardholder name", K::text},
      {"number", K::concealed},
      {"expiry date", K::monthYear},
      {"verification number", K::concealed},
      {"PIN", K::concealed},
      {"type", K::text}}},
    {ItemCategory::identity,
     "identity",
     "Identity",
     "person.text.rectangle",
     {{"first name", K::text},
      {"last name", K::text},
      {"birth date", K::date},
      {"occupation", K::text},
      {"company", K::text},
      {"address", K::address},
      {"phone", K::phone},
      {"email", K::email},
      {"username", K::text},
      {"website", K::url}}},
    {ItemCategory::secureNote, "secureNote", "Secure Note", "note.text", {}},
    {ItemCategory::document, "document", "Document", "doc", {{"file", K::file}}},
    {ItemCategory::sshKey,
     "sshKey",
     "SSH Key",
     "terminal",
     {{"private key", K::sshPrivateKey},
      {"public key", K::text},
      {"fingerprint", K::text},
      {"key type", K::text}}},
    {ItemCategory::wifi,
     "wifi",
     "Wi\u2011Fi Router",
     "wifi",
     {{"network name", K::text},
      {"password", K::concealed},
      {"security type", K::text},
      {"router admin password", K::concealed}}},
    {ItemCategory::apiCredential,
     "apiCredential",
     "API Credential",
     "chevron.left.forwardslash.chevron.right",
     {{"username", K::text},
      {"credential", K::concealed},
      {"type", K::text},
      {"hostname", K::url},
      {"expires", K::date}}},
    {ItemCategory::bankAccount,
     "bankAccount",
     "Bank Account",
     "building.columns",
     {{"bank name", K::text},
      {"name on account", K::text},
      {"account type", K::text},
      {"routing number", K::text},
      {"account number", K::concealed},
      {"SWIFT", K::text},
      {"IBAN", K::text},
      {"PIN", K::concealed}}},
    {ItemCategory::passport,
     "passport",
     "Passport",
     "airplane",
     {{"type", K::text},
      {"issuing country", K::text},
      {"number", K::concealed},
      {"full name", K::text},
      {"sex", K::text},
      {"nationality", K::text},
      {"date of birth", K::date},
      {"place of birth", K::text},
      {"issued on", K::date},
      {"expiry date", K::date}}},
    {ItemCategory::driverLicense,
     "driverLicense",
     "Driver License",
     "car",
     {{"full name", K::text},
      {"address", K::address},
      {"date of birth", K::date},
      {"height", K::text},
      {"number", K::concealed},
      {"license class", K::text},
      {"state", K::text},
      {"country", K::text},
      {"expiry date", K::monthYear}}},
    {ItemCategory::softwareLicense,
     "softwareLicense",
     "Software License",
     "app.badge",
     {{"version", K::text},
      {"license key", K::concealed},
      {"licensed to", K::text},
      {"registered email", K::email},
      {"company", K::text},
      {"download page", K::url},
      {"publisher", K::text},
      {"order number", K::text}}},
    {ItemCategory::server,
     "server",
     "Server",
     "server.rack",
     {{"URL", K::url},
      {"username", K::text},
      {"password", K::concealed},
      {"admin console URL", K::url},
      {"admin console username", K::text},
      {"admin console password", K::concealed}}},
    {ItemCategory::database,
     "database",
     "Database",
     "cylinder",
     {{"type", K::text},
      {"server", K::text},
      {"port", K::text},
      {"database", K::text},
      {"username", K::text},
      {"password", K::concealed},
      {"SID", K::text},
      {"connection options", K::text}}},
    {ItemCategory::email,
     "email",
     "Email Account",
     "envelope",
     {{"email", K::email},
      {"password", K::concealed},
      {"IMAP server", K::text},
      {"SMTP server", K::text},
      {"port", K::text}}},
    {ItemCategory::membership,
     "membership",
     "Membership",
     "person.2",
     {{"group", K::text},
      {"website", K::url},
      {"telephone", K::phone},
      {"member name", K::text},
      {"member since", K::monthYear},
      {"expiry date", K::monthYear},
      {"member ID", K::text},
      {"PIN", K::concealed}}},
    {ItemCategory::medical,
     "medical",
     "Medical Record",
     "cross.case",
     {{"date", K::date},
      {"location", K::text},
      {"healthcare professional", K::text},
      {"patient", K::text},
      {"reason for visit", K::text},
      {"medication", K::text},
      {"dosage", K::text},
      {"notes", K::text}}},
    {ItemCategory::custom, "custom", "Custom", "square.grid.2x2", {}},
};

// Finds the row for a category in the table; title, symbol and templateFields read their answer
// from it.
const CategoryInfo& info(ItemCategory category) {
    return EnumTable::entry(categories, category);
}

}  // namespace

const std::array<ItemCategory, 19>& allItemCategories() {
    // A function-local static, built from the table on the first call and then shared. The table
    // holds vectors and is not constexpr, so this list cannot be made at compile time the way the
    // field-kind list is.
    static const auto all = EnumTable::cases(categories);
    return all;
}

// Overloads the FieldKind rawValue, so MemberJson's generic writer picks the right one by enum
// type. Renaming a raw string in the table makes JSON holding the old string fail to read with
// "unknown category: ".
std::string_view rawValue(ItemCategory category) {
    return EnumTable::raw(categories, category);
}

std::optional<ItemCategory> itemCategoryFromRawValue(std::string_view raw) {
    return EnumTable::fromRaw(categories, raw);
}

std::string_view title(ItemCategory category) {
    return info(category).title;
}

std::string_view symbol(ItemCategory category) {
    return info(category).symbol;
}

// Example: creditCard gives six fields, from "cardholder name" (text) to "type" (text), all with
// empty values; secureNote and custom give an empty vector.
std::vector<Field> templateFields(ItemCategory category) {
    std::vector<Field> fields;
    for (const auto& [label, kind] : info(category).fields) {
        // Field::make draws an id on each call, so every call makes new fields rather than reusing
        // earlier ones; fileName is left absent.
        fields.push_back(Field::make(std::string(label), "", kind));
    }
    return fields;
}
