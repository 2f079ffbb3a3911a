/*
 * Builds the vault's security report. offlineReport walks the items in several passes and appends
 * findings to one vector: reused, then weak and two-factor, then unsecured, then expiry. It then
 * scores them with computeScore and the weights from VuvovidoriReport. parseDate reads typed
 * expiry dates strictly through fixed ICU pattern lists. compromisedPasswords runs checkInOrder on
 * a detached thread, which SHA-1 hashes each password and fetches the range for the hash's first
 * five characters over one CurlSession. It parses the SUFFIX:COUNT body and caches it per prefix
 * for the rest of that run.
 */
#include "core/vuvovidori/Vuvovidori.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <thread>
#include <unordered_map>

#include "core/common/AsciiText.h"
#include "core/common/LocaleFormat.h"
#include "core/common/Unicode.h"
#include "core/common/Utf8.h"
#include "core/crypto/VaultCrypto.h"
#include "core/domain/DomainMatcher.h"
#include "core/generators/PasswordStrength.h"
#include "core/vuvovidori/CurlSession.h"

namespace Vuvovidori {

namespace {

using Finding = VuvovidoriReport::Finding;
using Kind = Finding::Kind;

// How far ahead a date counts as expiring: 60 days.
constexpr auto expiringWindow = std::chrono::seconds(5'184'000);

// The detail of a two-factor finding; the hyphen is U+2011 so that the
// phrase does not break across lines.
constexpr std::string_view twoFactorSuffix = " supports two\u2011factor authentication";

// Stored as a constexpr array and turned into a hash set by twoFactorSites on first use. Lookups
// compare exactly against DomainMatcher::registrableDomain output, so each entry must be written
// in that form.
constexpr std::array<std::string_view, 80> twoFactorSiteList = {
    "google.com",      "github.com",       "microsoft.com",
    "apple.com",       "amazon.com",       "facebook.com",
    "dropbox.com",     "twitter.com",      "x.com",
    "instagram.com",   "linkedin.com",     "paypal.com",
    "yahoo.com",       "outlook.com",      "live.com",
    "icloud.com",      "slack.com",        "discord.com",
    "reddit.com",      "twitch.tv",        "gitlab.com",
    "bitbucket.org",   "atlassian.com",    "salesforce.com",
    "zoom.us",         "stripe.com",       "shopify.com",
    "ebay.com",        "etsy.com",         "coinbase.com",
    "binance.com",     "kraken.com",       "robinhood.com",
    "venmo.com",       "squareup.com",     "wise.com",
    "revolut.com",     "chase.com",        "bankofamerica.com",
    "wellsfargo.com",  "capitalone.com",   "americanexpress.com",
    "fidelity.com",    "vanguard.com",     "schwab.com",
    "intuit.com",      "adobe.com",        "autodesk.com",
    "cloudflare.com",  "digitalocean.com", "heroku.com",
    "godaddy.com",     "namecheap.com",    "npmjs.com",
    "docker.com",      "steampowered.com", "epicgames.com",
    "playstation.com", "xbox.com",         "nintendo.com",
    "ea.com",          "blizzard.com",     "battle.net",
    "ubisoft.com",     "tiktok.com",       "snapchat.com",
    "pinterest.com",   "tumblr.com",       "wordpress.com",
    "mailchimp.com",   "hubspot.com",      "zendesk.com",
    "box.com",         "evernote.com",     "notion.so",
    "figma.com",       "airbnb.com",       "uber.com",
    "booking.com",     "proton.me",
};

// Tried in order, and the first full match wins. A text that fits both dd/MM/yyyy and MM/dd/yyyy
// is therefore read day first.
constexpr std::array<const char*, 6> fullDatePatterns = {
    "yyyy-MM-dd", "dd/MM/yyyy", "MM/dd/yyyy", "yyyy/MM/dd", "d MMM yyyy", "MMM d, yyyy",
};
constexpr std::array<const char*, 5> monthYearPatterns = {
    "MM/yy", "MM/yyyy", "yyyy-MM", "MMyy", "MM-yyyy",
};

// The format is non-lenient and the parse must consume every character, so trailing words or an
// out-of-range month give nullopt. The fixed en_US_POSIX locale keeps MMM month names English
// whatever the user's locale. The default time zone makes the result local midnight.
std::optional<UDate> parseWithPattern(const icu::UnicodeString& text, const char* pattern) {
    static const icu::Locale posix("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern, -1, US_INV), posix, status);
    if (U_FAILURE(status)) return std::nullopt;
    format.adoptTimeZone(icu::TimeZone::createDefault());
    LocaleFormat::useGregorianThroughout(format);
    format.setLenient(false);
    icu::ParsePosition position(0);
    UDate date = format.parse(text, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
    return date;
}

// The first instant of the last day of the month that begins at `firstDay`.
UDate lastDayOfMonth(UDate firstDay) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    if (U_FAILURE(status)) return firstDay;
    calendar.setGregorianChange(U_DATE_MIN, status);  // as the formats read
    calendar.setTime(firstDay, status);
    // Next month's first day minus one day is this month's last day, whatever its length: a
    // February start gives the 28th or 29th.
    calendar.add(UCAL_MONTH, 1, status);
    calendar.add(UCAL_DATE, -1, status);
    UDate last = calendar.getTime(status);
    return U_FAILURE(status) ? firstDay : last;
}

// The non-empty password of an item that has one.
std::optional<std::string> passwordOf(const Item& item) {
    auto password = item.password();
    if (password && password->empty()) return std::nullopt;
    return password;
}

// Passwords a, b, a on items A, B, C give groups [A, C] and [B]. A and C each get a reused finding
// reading "Used by 2 items", and B gets none. Matching is exact text, so a change of case or a
// trailing space makes passwords distinct. Every item here has a non-empty password, so password()
// always has a value.
void appendReused(const std::vector<const Item*>& passworded, std::vector<Finding>& findings) {
    // Groups in order of first appearance, so that reports are repeatable.
    std::vector<std::vector<const Item*>> groups;
    std::unordered_map<std::string, std::size_t> groupOf;
    for (const Item* item : passworded) {
        // try_emplace inserts only on the first sight of a password, recording the index its new
        // group will take. Later items with the same text find that index.
        auto [at, added] = groupOf.try_emplace(*item->password(), groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(item);
    }
    for (const auto& group : groups) {
        if (group.size() < 2) continue;
        std::string detail = "Used by " + std::to_string(group.size()) + " items";
        for (const Item* item : group)
            findings.push_back({Kind::reused, item->id, detail});
    }
}

// Any filled one-time password field counts, not only the first of them.
bool hasOneTimePassword(const Item& item) {
    return std::any_of(item.fields.begin(), item.fields.end(), [](const Field& field) {
        return field.kind == FieldKind::totp && !field.value.empty();
    });
}

// Only logins without a filled one-time password are candidates, and only their primary URL is
// looked at. The set is matched on the registrable domain. The detail names the whole host that
// DomainMatcher::host returned.
std::optional<Finding> twoFactorFinding(const Item& item) {
    if (item.category != ItemCategory::login || hasOneTimePassword(item)) return std::nullopt;
    auto url = item.primaryURL();
    if (!url) return std::nullopt;
    auto host = DomainMatcher::host(*url);
    if (!host || !twoFactorSites().contains(DomainMatcher::registrableDomain(*host))) {
        return std::nullopt;
    }
    return Finding{Kind::twoFactorAvailable, item.id, *host + std::string(twoFactorSuffix)};
}

// Reads every field whose label contains "expir" in any case, such as "Expires" or "Expiry date".
// A month-year field kind selects the month-year patterns. A past date is expired, a date before
// now plus 60 days is expiring, and a later or unreadable date adds nothing. An item gets one
// finding per such field.
void appendExpiry(const Item& item, Date now, std::vector<Finding>& findings) {
    for (const auto& field : item.fields) {
        if (field.value.empty() || Unicode::lower(field.label).find("expir") == std::string::npos) {
            continue;
        }
        auto date = parseDate(field.value, field.kind == FieldKind::monthYear);
        if (!date) continue;
        Kind kind;
        if (*date < now) {
            kind = Kind::expired;
        } else if (*date < now + expiringWindow) {
            kind = Kind::expiring;
        } else {
            continue;
        }
        findings.push_back({kind, item.id, field.label + " " + LocaleFormat::mediumDate(*date)});
    }
}

// ---- Breach lookup ----

using RangeCounts = std::unordered_map<std::string, std::int64_t>;

// The length of the line break at `at`, or 0: LF, VT, FF, CR (a CR LF pair
// leaves an empty line between, which is dropped), NEL, LS and PS.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= '\n' && c <= '\r') return 1;
    // compare with a count that runs past the end only compares the bytes that remain and does not
    // throw, because the caller keeps at inside the text.
    if (text.compare(at, 2, "\xC2\x85") == 0) return 2;
    if (text.compare(at, 3, "\xE2\x80\xA8") == 0 || text.compare(at, 3, "\xE2\x80\xA9") == 0) {
        return 3;
    }
    return 0;
}

// Empty pieces are skipped, so "A::B" gives A and B, and a leading or trailing separator adds
// nothing. Empty text gives no pieces. Looping while start <= size takes the last piece, and the
// loop ends once start passes the size.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A decimal integer with an optional sign and nothing else around it.
std::optional<std::int64_t> readInteger(std::string_view text) {
    // One leading '+' is stripped and a second is rejected, because from_chars accepts '-' but not
    // '+'. So "+7" gives 7, "++7" gives nullopt, and "-3" gives -3.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void readRangeLine(std::string_view line, RangeCounts& counts) {
    // Exactly two non-empty pieces are needed, so a line with an empty side or a second suffix is
    // ignored. Only the count is trimmed; the suffix must match the hash text exactly.
    auto pieces = splitDroppingEmpty(line, ':');
    if (pieces.size() != 2) return;
    auto count = readInteger(AsciiText::trimSpacesAndTabs(pieces[1]));
    // Padding decoys come with a count of 0.
    if (!count || *count < 1) return;
    counts[std::string(pieces[0])] = *count;
}

// SUFFIX:COUNT lines; nullopt when the body is not UTF-8.
std::optional<RangeCounts> readRangeBody(std::string_view body) {
    // An invalid body drops the whole range. Its items get no findings and the prefix stays
    // uncached.
    if (!Utf8::isValid(body)) return std::nullopt;
    RangeCounts counts;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= body.size();) {
        // Past the last byte a break of length 1 is assumed, which flushes a final line that has
        // no line break.
        std::size_t breakLength = at < body.size() ? lineBreakAt(body, at) : 1;
        if (breakLength == 0) {
            ++at;
            continue;
        }
        if (at > start) readRangeLine(body.substr(start, at - start), counts);
        at += breakLength;
        start = at;
    }
    return counts;
}

// Only successful reads are cached. After a failure, the next item with the same prefix asks
// again.
std::vector<Finding> checkInOrder(const std::vector<Item>& items, const std::string& baseAddress) {
    static const std::vector<std::string> headers = {"Add-Padding: true", "User-Agent: Palisor"};
    std::vector<Finding> findings;
    std::map<std::string, RangeCounts> cache;
    CurlSession client;
    for (const auto& item : items) {
        try {
            auto password = passwordOf(item);
            if (!password) continue;
            std::string hash = VaultCrypto::sha1Hex(*password);
            // Only these five characters go out in the URL. The rest of the hash is matched
            // locally against the returned suffixes.
            std::string prefix = hash.substr(0, 5);
            std::string suffix = hash.substr(5);
            auto cached = cache.find(prefix);
            if (cached == cache.end()) {
                auto body = client.get(baseAddress + prefix, headers, std::chrono::seconds(60));
                // A transport failure skips the item. The body is used whatever the HTTP status,
                // so an error page simply yields no matching suffix.
                if (!body) continue;
                auto counts = readRangeBody(*body);
                if (!counts) continue;
                cached = cache.emplace(prefix, std::move(*counts)).first;
            }
            auto hit = cached->second.find(suffix);
            if (hit == cached->second.end()) continue;
            findings.push_back(
                {Kind::compromised, item.id,
                 "Seen " + LocaleFormat::groupedInteger(hit->second) + " times in data breaches"});
        } catch (...) {
            // A failure costs only this item; the caller cannot tell it apart
            // from a clean result.
        }
    }
    return findings;
}

}  // namespace

// The lambda runs on the first call only. C++ guarantees that it runs once even when first calls
// race, and every later call returns the same set.
const std::unordered_set<std::string>& twoFactorSites() {
    static const std::unordered_set<std::string> sites = [] {
        std::unordered_set<std::string> out;
        for (auto site : twoFactorSiteList)
            out.emplace(site);
        return out;
    }();
    return sites;
}

// passworded points into items and feeds the reuse, weak and two-factor passes. The unsecured and
// expiry passes look at every item, including those without a password. An empty list is scored
// against 1, so it gets 100.
VuvovidoriReport offlineReport(const std::vector<Item>& items, const Clock& clock) {
    VuvovidoriReport report;
    auto& findings = report.findings;

    std::vector<const Item*> passworded;
    for (const auto& item : items) {
        if (passwordOf(item)) passworded.push_back(&item);
    }
    appendReused(passworded, findings);

    for (const Item* item : passworded) {
        auto strength = PasswordStrength::evaluate(*item->password());
        if (strength.score < 2) {
            findings.push_back({Kind::weak, item->id, std::string(rawValue(strength.level))});
        }
        if (auto finding = twoFactorFinding(*item)) findings.push_back(std::move(*finding));
    }

    for (const auto& item : items) {
        if (std::any_of(item.urls.begin(), item.urls.end(), DomainMatcher::isInsecure)) {
            findings.push_back({Kind::unsecured, item.id, "Website uses http://"});
        }
    }

    // Read once, so every expiry comparison in one report uses the same instant.
    Date now = clock.now();
    for (const auto& item : items)
        appendExpiry(item, now, findings);

    report.score = computeScore(findings, std::max<int>(static_cast<int>(items.size()), 1));
    return report;
}

// Example: one weak finding (6) and two reused findings (4 each) over 2 items give 100 − 10 × 14 ÷
// 2 = 30. More than 10 penalty points per item drives the raw value below 0, which the clamp
// returns as 0.
int computeScore(const std::vector<Finding>& findings, int total) {
    double penalty = 0;
    for (const auto& finding : findings)
        penalty += weight(finding.kind);
    double score = 100.0 - 10.0 * penalty / static_cast<double>(total);
    // Truncation toward zero first, then the clamp, so that -0.5 gives 0.
    double truncated = std::trunc(score);
    return static_cast<int>(std::clamp(truncated, 0.0, 100.0));
}

std::optional<Date> parseDate(std::string_view text, bool monthYear) {
    std::string_view trimmed = AsciiText::trimSpacesAndTabs(text);
    auto unicodeText =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), int32_t(trimmed.size())));
    const char* const* begin = monthYear ? monthYearPatterns.data() : fullDatePatterns.data();
    std::size_t count = monthYear ? monthYearPatterns.size() : fullDatePatterns.size();
    for (std::size_t i = 0; i < count; ++i) {
        auto date = parseWithPattern(unicodeText, begin[i]);
        if (!date) continue;
        // Years past 9999 (the patterns take more digits) are no date.
        return fromUnixMilliseconds(monthYear ? lastDayOfMonth(*date) : *date);
    }
    return std::nullopt;
}

// The items and the address are moved into the thread, so the caller's copies may go away as soon
// as this returns.
std::future<std::vector<Finding>> compromisedPasswords(std::vector<Item> items,
                                                       std::string rangeBaseAddress) {
    std::promise<std::vector<Finding>> promise;
    auto future = promise.get_future();
    // Detached so that a caller who drops the future is not held up by the
    // network; the thread owns everything it touches. Once the answer is
    // handed over the process may exit at any moment, so the thread's crypto
    // state is released first rather than by the thread's own teardown,
    // which would race with the exit.
    std::thread([items = std::move(items), base = std::move(rangeBaseAddress),
                 promise = std::move(promise)]() mutable {
        std::vector<Finding> findings = checkInOrder(items, base);
        VaultCrypto::releaseThreadState();
        // The value is set last, so the future becomes ready only after the crypto state has been
        // released.
        promise.set_value(std::move(findings));
    }).detach();
    return future;
}

}  // namespace Vuvovidori
