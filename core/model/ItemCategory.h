#pragma once
// The category of an item: its display title, its icon and the fields a new
// item of that category starts with.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/Field.h"

enum class ItemCategory {
    login,
    password,
    creditCard,
    identity,
    secureNote,
    document,
    sshKey,
    wifi,
    apiCredential,
    bankAccount,
    passport,
    driverLicense,
    softwareLicense,
    server,
    database,
    email,
    membership,
    medical,
    custom,
};

// Every category in declaration order (the order a UI lists them in).
const std::array<ItemCategory, 19>& allItemCategories();

// The JSON form and stable identity, e.g. "creditCard".
std::string_view rawValue(ItemCategory category);
// The category with exactly that raw value (case-sensitive), or nullopt.
std::optional<ItemCategory> itemCategoryFromRawValue(std::string_view raw);
// Display name, e.g. "Credit Card"; "Wi‑Fi Router" has a U+2011 hyphen.
std::string_view title(ItemCategory category);
// Name of the icon image for the category, e.g. "creditcard".
std::string_view symbol(ItemCategory category);
// The fields of a new item of this category, in display order: each call
// builds new fields with fresh ids, empty values and no file name.
std::vector<Field> templateFields(ItemCategory category);
