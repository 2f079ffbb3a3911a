#include "core/vault/ItemSearch.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/common/AsciiText.h"
#include "core/common/Unicode.h"
#include "core/domain/DomainMatcher.h"
#include "core/model/ItemCategory.h"

namespace {

// Whether the lower-cased text contains `needle`, already lower-cased. ASCII
// lower-cases byte by byte (only A-Z change, whatever follows), so ASCII text
// is lower-cased into a buffer a window at a time and searched there; text
// with other characters goes through Unicode lower-casing.
bool containsLower(std::string_view text, std::string_view needle) {
    // Empty notes and field values are common; they need no Unicode pass.
    if (text.empty()) return needle.empty();
    char window[1024];
    if (needle.size() <= sizeof window / 2) {
        // Consecutive windows overlap by needle.size() - 1 bytes, so no match
        // straddles a border unseen.
        const std::size_t step = sizeof window - needle.size() + 1;
        for (std::size_t start = 0; start < text.size(); start += step) {
            std::size_t length = std::min(sizeof window, text.size() - start);
            if (!AsciiText::lowerIfAscii(text.data() + start, length, window)) break;
            if (std::string_view(window, length).find(needle) != std::string_view::npos)
                return true;
            if (start + length == text.size()) return false;
        }
    }
    return Unicode::lower(text).find(needle) != std::string::npos;
}

// The user name is one of the item's field values; finding which compares
// field labels with Unicode case folding, so that is done only when some
// field value contains the query at all.
bool matchesQuery(const Item& item, const std::string& q) {
    if (containsLower(item.title, q)) return true;
    for (const std::string& url : item.urls)
        if (containsLower(url, q)) return true;
    for (const std::string& tag : item.tags)
        if (containsLower(tag, q)) return true;
    if (containsLower(item.notes, q)) return true;
    bool inSomeField = std::any_of(item.fields.begin(), item.fields.end(), [&](const Field& field) {
        return containsLower(field.value, q);
    });
    if (!inSomeField) return false;
    auto username = item.username();
    return username && containsLower(*username, q);
}

// Which items count as active: those not in the trash whose vault is visible.
class ActiveItems {
  public:
    explicit ActiveItems(const VaultPayload& payload)
        : visible_(visibleVaults(payload.vaults, payload.settings)) {}

    bool contains(const Item& item) const {
        return !item.trashedAt && std::any_of(visible_.begin(), visible_.end(),
                                              [&](const Vault& v) { return v.id == item.vaultId; });
    }

  private:
    std::vector<Vault> visible_;
};

// A quick test that an address cannot belong to a site, so that most
// addresses never reach the URL parser of DomainMatcher::matches. For an
// address that matches, the host the parser finds is, letter for letter, a
// part of the lower-cased address, and the site's labels (those of its
// registrable domain) are labels of that host. That holds for plain ASCII
// addresses without percent escapes and for sites with a letter and no IPv6
// brackets; the parser rewrites numeric IPv4 and IPv6 hosts and decodes
// escapes, so anything else always goes to the parser.
class SiteFilter {
  public:
    explicit SiteFilter(const std::string& pageHost) {
        std::string site = DomainMatcher::registrableDomain(pageHost);
        bool letter = false;
        for (char c : site) {
            if (c >= 'a' && c <= 'z') letter = true;
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return;
        }
        if (!letter) return;
        std::size_t start = 0;
        while (start <= site.size()) {
            std::size_t end = std::min(site.find('.', start), site.size());
            if (end > start) labels_.push_back(site.substr(start, end - start));
            start = end + 1;
        }
        // The longest label first: it rules out most addresses at once.
        std::sort(labels_.begin(), labels_.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    }

    bool mayMatch(std::string_view url) const {
        char lower[512];
        if (labels_.empty() || url.size() > sizeof lower ||
            !AsciiText::lowerIfAscii(url.data(), url.size(), lower))
            return true;
        std::string_view text(lower, url.size());
        if (text.find('%') != std::string_view::npos) return true;
        for (const std::string& label : labels_)
            if (text.find(label) == std::string_view::npos) return false;
        return true;
    }

  private:
    std::vector<std::string> labels_;
};

}  // namespace

namespace ItemSearch {

std::vector<const Item*> activeItems(const VaultPayload& payload) {
    ActiveItems active(payload);
    std::vector<const Item*> out;
    for (const Item& item : payload.items)
        if (active.contains(item)) out.push_back(&item);
    return out;
}

std::vector<const Item*> matching(const VaultPayload& payload, std::string_view query) {
    std::vector<const Item*> active = activeItems(payload);
    std::string q = Unicode::lower(AsciiText::trimSpacesAndTabs(query));
    if (!q.empty())
        std::erase_if(active, [&](const Item* item) { return !matchesQuery(*item, q); });
    return active;
}

std::vector<const Item*> loginsForURL(const VaultPayload& payload, std::string_view page) {
    std::optional<std::string> target = DomainMatcher::host(page);
    if (!target) return {};
    SiteFilter site(*target);
    ActiveItems active(payload);
    std::vector<const Item*> logins;
    for (const Item& item : payload.items) {
        if (item.category != ItemCategory::login) continue;
        bool ofSite = std::any_of(item.urls.begin(), item.urls.end(), [&](const std::string& url) {
            return site.mayMatch(url) && DomainMatcher::matches(url, *target);
        });
        if (ofSite && active.contains(item)) logins.push_back(&item);
    }
    // Never used counts as the most distant past: such items come last.
    std::stable_sort(logins.begin(), logins.end(), [](const Item* a, const Item* b) {
        return a->lastUsedAt.value_or(Date::min()) > b->lastUsedAt.value_or(Date::min());
    });
    return logins;
}

}  // namespace ItemSearch
