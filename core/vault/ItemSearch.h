#pragma once
// Finding items in a vault's payload: the active ones, those matching a
// search query and the logins of a page's site. Searching runs on every
// keystroke in a search box over the whole vault, so ASCII text is
// lower-cased and scanned sixteen bytes at a time, and most addresses are
// ruled out before the URL parser sees them. Results point into the payload
// and are valid until it changes.
//
// A store searches with a TextIndex: the texts a query is looked for in,
// lower-cased once, so that each search is a single scan of them.
#include <cstddef>
#include <optional>
#include <string>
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

// The lower-cased title, URLs, tags, notes and user name of every item of a
// payload, as search compares them. It describes the items as they were
// when it was made: whoever keeps one drops it at every change of them.
class TextIndex {
  public:
    explicit TextIndex(const VaultPayload& payload);
    // How many items it describes.
    std::size_t size() const { return starts_.size() - 1; }
    // The first item from `first` on whose texts contain `q` (lower-cased,
    // not empty, no NUL); size() when none does.
    std::size_t nextMatch(std::string_view q, std::size_t first) const;

  private:
    // Each item's texts in turn, each followed by a NUL.
    std::string text_;
    // Where each item's texts start, then the end.
    std::vector<std::size_t> starts_;
};

// The same as matching above, through `index`: made from the payload when
// a query needs it and it is empty or describes another number of items.
std::vector<const Item*> matching(const VaultPayload& payload, std::string_view query,
                                  std::optional<TextIndex>& index);

// Active logins with a URL of the page's site, most recently used first
// (never used last). Empty when the page has no host.
std::vector<const Item*> loginsForURL(const VaultPayload& payload, std::string_view page);

}  // namespace ItemSearch
