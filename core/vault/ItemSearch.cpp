#include "core/vault/ItemSearch.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/common/AsciiText.h"
#include "core/common/Unicode.h"
#include "core/domain/DomainMatcher.h"
#include "core/model/ItemCategory.h"

namespace {

// Whether the ASCII bytes at `at`, lower-cased, are `needle`. A byte that is
// not ASCII never matches, so a match lies wholly in ASCII text.
bool asciiMatchAt(const unsigned char* at, std::string_view needle) {
    for (std::size_t j = 0; j < needle.size(); ++j) {
        unsigned char c = at[j];
        if (c >= 0x80 || AsciiText::lower(char(c)) != needle[j]) return false;
    }
    return true;
}

// Whether the lower-cased text contains `needle`, already lower-cased.
// ASCII lower-cases byte by byte (only A-Z change, whatever follows), and
// Unicode lower-casing leaves a run of ASCII as ASCII lower-casing does, so
// a match in the text's leading ASCII run is found in place, without a
// copy: the text is scanned sixteen bytes at a time for the needle's first
// byte in either case. Only text with other characters and no such match
// goes through Unicode lower-casing.
bool containsLower(std::string_view text, std::string_view needle) {
    // Empty notes and field values are common; they need no Unicode pass.
    if (text.empty()) return needle.empty();
    if (needle.empty()) return true;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size(), m = needle.size();
    // The first byte in either case: a lower-case letter also matches its
    // capital, which differs only in the 0x20 bit.
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    const bool letter = first >= 'a' && first <= 'z';
    const unsigned char fold = letter ? 0x20 : 0;
    auto candidate = [&](std::size_t at) { return at + m <= n && asciiMatchAt(p + at, needle); };
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(first));
    const __m128i foldBit = _mm_set1_epi8(static_cast<char>(fold));
    for (; i + 16 <= n; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        unsigned nonAscii = unsigned(_mm_movemask_epi8(bytes));
        unsigned found =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, foldBit), wanted)));
        // Only positions before the first byte that is not ASCII.
        if (nonAscii) found &= (1u << __builtin_ctz(nonAscii)) - 1;
        for (; found; found &= found - 1)
            if (candidate(i + unsigned(__builtin_ctz(found)))) return true;
        if (nonAscii) return Unicode::lower(text).find(needle) != std::string::npos;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] >= 0x80) return Unicode::lower(text).find(needle) != std::string::npos;
        if ((p[i] | fold) == first && candidate(i)) return true;
    }
    return false;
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

// Where `needle` (not empty) first occurs in `text`, or npos. Sixteen places
// at a time are tested for the needle's first and last bytes; only where
// both are found are the bytes between compared.
std::size_t find(std::string_view text, std::string_view needle) {
    const std::size_t n = text.size(), m = needle.size();
    std::size_t i = 0;
#ifdef __SSE2__
    if (m >= 2) {
        const __m128i first = _mm_set1_epi8(needle[0]), last = _mm_set1_epi8(needle[m - 1]);
        for (; i + m + 15 <= n; i += 16) {
            const char* at = text.data() + i;
            __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m - 1));
            unsigned both = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
            for (; both; both &= both - 1) {
                std::size_t place = unsigned(__builtin_ctz(both));
                if (std::memcmp(at + place + 1, needle.data() + 1, m - 2) == 0) return i + place;
            }
        }
    }
#endif
    std::size_t rest = text.substr(i).find(needle);
    return rest == std::string_view::npos ? rest : i + rest;
}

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

TextIndex::TextIndex(const VaultPayload& payload) {
    starts_.reserve(payload.items.size() + 1);
    auto add = [&](std::string_view text) {
        std::size_t at = text_.size();
        text_.resize(at + text.size());
        if (!AsciiText::lowerIfAscii(text.data(), text.size(), text_.data() + at)) {
            text_.resize(at);
            text_ += Unicode::lower(text);
        }
        text_ += '\0';
    };
    for (const Item& item : payload.items) {
        starts_.push_back(text_.size());
        add(item.title);
        for (const std::string& url : item.urls)
            add(url);
        for (const std::string& tag : item.tags)
            add(tag);
        add(item.notes);
        // The user name is one of the field values: only it counts.
        if (auto username = item.username()) add(*username);
    }
    starts_.push_back(text_.size());
}

std::size_t TextIndex::nextMatch(std::string_view q, std::size_t first) const {
    if (first >= size()) return size();
    // One scan from that item on; a match lies within one text, as no text
    // holds the query's missing NUL.
    std::size_t at = starts_[first];
    std::size_t found = find(std::string_view(text_).substr(at), q);
    if (found == std::string_view::npos) return size();
    std::size_t offset = at + found;
    return std::size_t(std::upper_bound(starts_.begin() + first, starts_.end(), offset) -
                       starts_.begin()) -
           1;
}

std::vector<const Item*> matching(const VaultPayload& payload, std::string_view query,
                                  std::optional<TextIndex>& index) {
    std::string q = Unicode::lower(AsciiText::trimSpacesAndTabs(query));
    // A NUL in the query could match across two texts of the index.
    if (q.empty() || q.find('\0') != std::string::npos) return matching(payload, query);
    if (!index || index->size() != payload.items.size()) index.emplace(payload);
    ActiveItems active(payload);
    std::vector<const Item*> found;
    for (std::size_t i = index->nextMatch(q, 0); i < index->size(); i = index->nextMatch(q, i + 1))
        if (active.contains(payload.items[i])) found.push_back(&payload.items[i]);
    return found;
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
