#pragma once
// UUIDs as text: canonical 8-4-4-4-12 hexadecimal with hyphens. Identifiers
// of items, fields, vaults, clients and requests are upper case; the vault
// file identifier is lower case.
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Json.h"

namespace Uuid {
// A random version-4 UUID in upper case.
std::string make();
// The same, in lower case (the vault file identifier).
std::string makeLower();
// Accepts either case; returns the canonical upper-case text, or nullopt.
std::optional<std::string> parse(std::string_view text);
bool isValid(std::string_view text);

// JSON form: the canonical text. fromJson accepts either case and throws
// nlohmann::json::type_error for anything that is not a UUID string.
Json toJson(const std::string& uuid);
std::string fromJson(const Json& value);
}  // namespace Uuid
