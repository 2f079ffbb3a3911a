#pragma once
// Naming items the way people do (title, part of a title, or id), picking one
// field of an item, and resolving secret references "psr://Item/field".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Session.h"
#include "core/common/Json.h"

namespace ItemLookup {

// The one item the query names, fetched whole from the app. A UUID query is
// fetched directly; any other query is searched, preferring the one result
// whose title equals the query ignoring case, else the only result. No match,
// several matches (listed, their titles shown escaped) or an error reply are
// an Output::Failure.
Json findItem(const Session& session, const std::string& query);

// The value of the named field: "password", "username", "totp" and "notes"
// name the item's own text members; any name also matches the label of the
// first entry of "fields" whose label equals it ignoring case. nullopt when
// none matches or the matching value is not text.
std::optional<std::string> field(const Json& item, const std::string& name);

// The value a secret reference names, or `text` unchanged when it does not
// begin with "psr://". Any failure is an Output::Failure.
std::string resolve(const Session& session, const std::string& text);

// The item part and optional field part of a reference without its scheme:
// split at the first slash that follows a non-empty piece, empty pieces
// dropped, not yet percent-decoded. Empty when the reference names no item.
std::vector<std::string> referencePieces(std::string_view rest);

// The text of a JSON member for printing: strings as they are, other values
// as compact JSON, and the empty text when absent or null.
std::string textOf(const Json& object, const char* key);
// The member when it is text, else the empty text.
std::string stringOf(const Json& object, const char* key);

}  // namespace ItemLookup
