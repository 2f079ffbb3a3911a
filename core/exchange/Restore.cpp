/*
 * Reads a JSON export back into vaults and items and merges them into a vault payload. read
 * requires both lists and turns each entry into a Vault or Item, turning a JSON exception into an
 * ImportError that names the entry's place. into then appends the items with new ids and brings
 * along the vaults they need. isJson lets a caller choose this path over CSV.
 */
#include "core/exchange/Restore.h"

#include <algorithm>
#include <set>

#include "core/common/DisplayText.h"
#include "core/common/Json.h"
#include "core/exchange/ImportError.h"

namespace Restore {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char* ordinalSuffix(std::size_t n) {
    // 11, 12 and 13 take "th" in every hundred: 11 gives 11th and 112 gives 112th, but 21 gives
    // 21st and 102 gives 102nd.
    if (n % 100 >= 11 && n % 100 <= 13) return "th";
    switch (n % 10) {
        case 1:
            return "st";
        case 2:
            return "nd";
        case 3:
            return "rd";
        default:
            return "th";
    }
}

std::string ordinal(std::size_t n) {
    return std::to_string(n) + ordinalSuffix(n);
}

Json parse(std::string_view text) {
    try {
        return JsonText::parse(text);
    } catch (const Json::parse_error& error) {
        // A position of 0, or one beyond one past the end, cannot be placed in the text, so the
        // message then names no line.
        if (error.byte == 0 || error.byte > text.size() + 1)
            throw ImportError("it is not JSON that Palisor can read.");
        const std::size_t before = std::min<std::size_t>(error.byte - 1, text.size());
        const auto line = std::count(text.begin(), text.begin() + before, '\n') + 1;
        throw ImportError("it is not valid JSON (line " + std::to_string(line) + ").");
    }
}

}  // namespace

bool isJson(std::string_view text) {
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    return first != text.end() && *first == '{';
}

Export read(std::string_view text, Date now) {
    const Json json = parse(text);
    const Json* vaults = json.is_object() ? JsonRead::looseArray(json, "vaults") : nullptr;
    const Json* items = json.is_object() ? JsonRead::looseArray(json, "items") : nullptr;
    // Both lists must be found before any entry is read; a top-level value that is not an object
    // has neither.
    if (!vaults || !items)
        throw ImportError(
            "it is JSON, but not a Palisor export: it lacks the lists “vaults” and “items”.");

    Export result;
    for (std::size_t i = 0; i < vaults->size(); ++i) {
        try {
            result.vaults.push_back(Vault::fromJson((*vaults)[i]));
        } catch (const Json::exception&) {
            // Numbered from 1, so index 0 is the "1st" vault; the first unreadable entry stops the
            // whole read.
            throw ImportError("the " + ordinal(i + 1) +
                              " vault of the export lacks a key or holds a value of the wrong "
                              "kind.");
        }
    }
    for (std::size_t i = 0; i < items->size(); ++i) {
        try {
            result.items.push_back(Item::fromJson((*items)[i], now));
        } catch (const Json::exception&) {
            // The title only helps the user find the entry; it is left out when the entry is not
            // an object or has none.
            const std::string title = (*items)[i].is_object()
                                          ? JsonRead::looseString((*items)[i], "title").value_or("")
                                          : "";
            throw ImportError("the " + ordinal(i + 1) + " item of the export" +
                              (title.empty() ? "" : " (“" + DisplayText::escaped(title) + "”)") +
                              " lacks its id, vault or category, or holds a value that is not "
                              "one (an id, date, category or field kind).");
        }
    }
    return result;
}

Outcome into(VaultPayload& payload, const Export& exported, const std::string& fallbackVaultId) {
    Outcome outcome;
    // Seeded with the payload's ids, so both items already stored and later copies of one id
    // within the export count as already present.
    std::set<std::string> ids;
    for (const Item& item : payload.items)
        ids.insert(item.id);
    // Searched afresh for each item, so a vault appended for one item is found for the next and is
    // added only once.
    auto hasVault = [&](const std::string& id) {
        return std::any_of(payload.vaults.begin(), payload.vaults.end(),
                           [&](const Vault& vault) { return vault.id == id; });
    };

    for (Item item : exported.items) {
        if (!ids.insert(item.id).second) {
            ++outcome.alreadyPresent;
            continue;
        }
        if (!hasVault(item.vaultId)) {
            auto from = std::find_if(exported.vaults.begin(), exported.vaults.end(),
                                     [&](const Vault& vault) { return vault.id == item.vaultId; });
            if (from != exported.vaults.end()) {
                payload.vaults.push_back(*from);
                outcome.addedVaults.push_back(from->name);
            } else {
                item.vaultId = fallbackVaultId;
            }
        }
        if (item.isTrashed()) ++outcome.trashed;
        ++outcome.restored;
        payload.items.push_back(std::move(item));
    }
    return outcome;
}

}  // namespace Restore
