#pragma once
// Items and vault contents written out in plain text for other programs.
// Which items to export and where the text goes are the caller's choice.
#include <string>
#include <vector>

#include "core/model/Item.h"
#include "core/vault/VaultPayload.h"

namespace Exporter {

// The first line of every CSV export, unquoted.
inline constexpr const char* csvHeader =
    "title,url,username,password,otpauth,notes,tags,category\n";

// The header line, then one line per item in the given order with eight
// cells: title, primary URL, username, password, one-time secret as stored,
// notes, tags joined with ";" and the category's raw value. Every cell is
// quoted with inner quotes doubled; line breaks inside values are kept; lines
// end with "\n". Never fails.
std::string csv(const std::vector<Item>& items);

// The whole decrypted contents (all vaults, all items with trashed ones and
// their history, the settings) as plain, unencrypted JSON: keys sorted, ISO
// 8601 dates, indented one member per line. Throws nlohmann::json::exception
// only if encoding fails (text that is not UTF-8).
std::string json(const VaultPayload& payload);

}  // namespace Exporter
