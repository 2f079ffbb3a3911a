#pragma once
// The vault file and its payload as JSON text, written and read without an
// intermediate JSON tree: every save writes, and every unlock reads, the whole
// vault, so these are on the path users wait for.
//
// The results are exactly those of the tree-based forms, which stay the
// reference: write* gives the same bytes as JsonText::compact(x.toJson()),
// and read* the same value as x::fromJson(JsonText::parse(text)), throwing
// the same nlohmann::json exception where those throw. The readers take a
// fast path for records shaped as this system writes them; a record in any
// other shape (a missing or null key, a wrong type, foreign formatting) is
// read by the reference code, and any failure is reported by running the
// reference reader over the whole text.
//
// Items, their fields and their versions are written and read by walking the
// same member descriptions as the tree forms (core/model/Members.h), so a
// member added there is kept here too.
#include <string>
#include <string_view>

#include "core/common/Date.h"
#include "core/vault/VaultFile.h"
#include "core/vault/VaultPayload.h"

namespace VaultText {

// `sizeHint`, when known, is the size of the payload's text at its last
// reading or writing; it only sets how much room is made for the text.
std::string writePayload(const VaultPayload& payload, std::size_t sizeHint = 0);
// `now` is the creation date of an item stored without one.
VaultPayload readPayload(std::string_view text, Date now);

std::string writeFile(const VaultFile& file);
VaultFile readFile(std::string_view text);
// The same, taking the text's buffer for the sealed payload's text.
VaultFile readFile(std::string&& text);

}  // namespace VaultText
