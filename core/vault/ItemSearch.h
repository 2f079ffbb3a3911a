#pragma once
// Finding items in a vault's payload: the active ones, those matching a
// search query and the logins of a page's site. Searching runs on every
// keystroke in a search box over the whole vault, so ASCII text is
// lower-cased and scanned sixteen bytes at a time, and most addresses are
// ruled out before the URL parser sees them. Results point into the payload
// and are valid until it changes.
#include <string_view>
#include <vector>

#include "core/model/Item.h"
#include "core/vault/VaultPayload.h"

namespace ItemSearch {

// Items not in the trash whose vault is visible (travel mode), in stored order.
std::vector<const Item*> activeItems(const VaultPayload& payload);

// Active items whose title, a URL, a tag, the user name or the notes contain
// the query (trimmed of spaces and tabs, case ignored); all active items for
// an empty query.
std::vector<const Item*> matching(const VaultPayload& payload, std::string_view query);

// Active logins with a URL of the page's site, most recently used first
// (never used last). Empty when the page has no host.
std::vector<const Item*> loginsForURL(const VaultPayload& payload, std::string_view page);

}  // namespace ItemSearch
