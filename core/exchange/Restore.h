#pragma once
// Items brought back from a JSON export of a vault file (Exporter::json),
// every key as it was written: ids, vaults, categories, fields, tags,
// favourites, agent access, dates, history, the trash.
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Date.h"
#include "core/model/Item.h"
#include "core/model/Vault.h"
#include "core/vault/VaultPayload.h"

namespace Restore {

// Whether the text is JSON rather than CSV: its first character other than
// white space opens an object. No CSV that imports starts that way.
bool isJson(std::string_view text);

struct Export {
    std::vector<Vault> vaults;
    std::vector<Item> items;
};

// The vaults and items of an export (settings are not restored). Items are
// read as the vault file reads them (`now` is the creation date of an item
// without one). Throws ImportError when the text is not JSON (with the
// line), not an export (no "vaults" and "items" lists), or when a vault or
// an item cannot be read (with its place in the list).
Export read(std::string_view text, Date now);

struct Outcome {
    std::size_t restored = 0;              // items added, trashed ones included
    std::size_t trashed = 0;               // of those, items in the trash
    std::size_t alreadyPresent = 0;        // items whose id was there already
    std::vector<std::string> addedVaults;  // names of the vaults brought along
};

// Appends to `payload` each exported item whose id it does not hold yet (the
// first of several with one id), unchanged. The vault an item names is added
// from the export when the payload lacks it, so that every item keeps its
// place; an item whose vault is in neither goes to `fallbackVaultId`.
Outcome into(VaultPayload& payload, const Export& exported, const std::string& fallbackVaultId);

}  // namespace Restore
