#pragma once
// The vault's security report: the offline findings over a list of items, the
// score, and the online check of passwords against a public breach corpus.
// Stateless.
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/common/Clock.h"
#include "core/common/Date.h"
#include "core/model/Item.h"
#include "core/vuvovidori/VuvovidoriReport.h"

namespace Vuvovidori {

// The registrable domains (lower case, as DomainMatcher::registrableDomain
// gives them) of 80 major sites known to offer two-factor sign-in. Built once.
const std::unordered_set<std::string>& twoFactorSites();

// The findings over `items` in this order: reused passwords (grouped by exact
// text), then per passworded item weak and two-factor-available, then
// unsecured (http) addresses per item, then expired and expiring dates per
// field; with the score over max(item count, 1). "Now" is read once from
// `clock`. Dates and numbers in details follow the user's locale
// (LocaleFormat). Never throws.
VuvovidoriReport offlineReport(const std::vector<Item>& items,
                               const Clock& clock = Clock::system());

// 100 − 10 × (sum of the findings' weights) ÷ total, truncated toward zero and
// clamped to 0…100. `total` must be at least 1.
int computeScore(const std::vector<VuvovidoriReport::Finding>& findings, int total);

// An expiry date typed by the user, read strictly in "en_US_POSIX" and the
// user's time zone after trimming spaces and tabs. Full dates (monthYear
// false): yyyy-MM-dd, dd/MM/yyyy, MM/dd/yyyy, yyyy/MM/dd, d MMM yyyy,
// MMM d, yyyy — that day at 00:00. Month-year dates: MM/yy, MM/yyyy, yyyy-MM,
// MMyy, MM-yyyy — the last day of the month at 00:00. The first pattern that
// takes the whole text wins; nullopt when none does.
std::optional<Date> parseDate(std::string_view text, bool monthYear);

// The range API of the breach corpus; the five-digit hash prefix is appended.
inline constexpr std::string_view defaultRangeBaseAddress = "https://api.pwnedpasswords.com/range/";

// The `compromised` findings of `items`, in item order, checked on a thread
// of its own: one GET of `rangeBaseAddress` + prefix per distinct five-digit
// SHA-1 prefix, strictly one after another. Only the prefix leaves the
// machine. Every failure is silent and costs only the item it hit (a later
// item with the same prefix asks again). Dropping the future does not wait
// for the check.
std::future<std::vector<VuvovidoriReport::Finding>> compromisedPasswords(
    std::vector<Item> items, std::string rangeBaseAddress = std::string(defaultRangeBaseAddress));

}  // namespace Vuvovidori
