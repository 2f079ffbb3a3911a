#pragma once
// Turns the loosely written web addresses stored in items into comparable
// host names, and decides whether a stored address belongs to a page's site.
// Pure functions; none of them throws.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace DomainMatcher {

// Public suffixes of two labels under which a registrable domain has three
// labels. Not the full public-suffix list: no other suffix is known.
inline constexpr std::array<std::string_view, 21> twoLevelTLDs = {
    "co.uk", "org.uk", "ac.uk",  "gov.uk", "com.au", "net.au", "org.au",
    "co.nz", "co.jp",  "co.kr",  "com.br", "com.mx", "com.ar", "co.za",
    "co.in", "com.sg", "com.hk", "com.tr", "com.sa", "com.eg", "co.ma",
};

// The lower-case host of a stored address, without one leading "www.".
// The text is trimmed and lower-cased; without "://" it is read as https.
// nullopt when it is blank, does not parse or has no host.
std::optional<std::string> host(std::string_view url);

// The site part of a host: its last two labels, or its last three when the
// last two are a listed two-level suffix. A host of fewer than three labels
// comes back unchanged. Expects a lower-case host as host() gives.
std::string registrableDomain(std::string_view host);

// Whether a stored address belongs to the site of `pageHost` (a host as
// host() gives): the same host or the same registrable domain.
bool matches(std::string_view itemURL, std::string_view pageHost);

// Whether the address, lower-cased, begins with "http://" (no trimming).
bool isInsecure(std::string_view url);

}  // namespace DomainMatcher
