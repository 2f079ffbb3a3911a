#pragma once
// The item objects of the local API and MCP: the summary (no secrets, for
// lists), the full object (everything a client fills a form or prints a field
// from), the loose application of a JSON object to an item, and password
// generation from a JSON options object. The stored item record itself never
// leaves through the API.
#include <string>

#include "core/common/Date.h"
#include "core/common/Json.h"
#include "core/generators/GeneratorOptions.h"
#include "core/model/Item.h"

namespace ItemProjection {

// {"id", "title", "category", "urls", "username" (text or null), "hasTotp",
// "favorite", "tags", "agentAccess", "updatedAt"}.
Json summary(const Item& item);
// The same summary appended as compact JSON text, the bytes of
// JsonText::compact(summary(item)), without building it: lists write many.
// Throws JsonWriter::NotUtf8 where that throws.
void appendSummary(std::string& out, const Item& item);

// The summary plus "password" (text or null), "notes", "fields" (every field
// but files, as {"label", "value", "kind"}) and "totp", the code at `now`
// (absent when the item has no usable one-time secret).
Json full(const Item& item, Date now);

// Applies the members "title", "username", "password", "totp", "notes",
// "url", "urls", "tags", "category" and "fields", in that order, each only
// when it has the expected JSON type; everything else is ignored. Never
// touches the id, vault, flags, dates or history. Never throws.
void apply(const Json& object, Item& item);

// The generator options that `generate` uses: the defaults (random, 20
// characters, digits and symbols) changed by "words" (an integer from 1 up
// selects a passphrase of that many words), "length", "symbols" and "digits".
GeneratorOptions options(const Json& object);
// A new password or passphrase for those options.
std::string generate(const Json& object);

// A new login for the API to fill in: the login template's fields, created
// and updated at `now`, in the given vault, nothing else set.
Item newLogin(const std::string& vaultId, Date now);
// The title an item created through the API gets when it has none: the host
// of its primary address, else "New login".
std::string defaultTitle(const Item& item);

}  // namespace ItemProjection
