// The offline report: which findings come out of which items, in which
// order, and the score they give.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/common/Clock.h"
#include "core/common/Uuid.h"
#include "core/model/Item.h"
#include "core/vuvovidori/Vuvovidori.h"
#include "tests/vuvovidori/TestEnvironment.h"

namespace {

using Finding = VuvovidoriReport::Finding;
using Kind = Finding::Kind;

// Strong enough that none of them is weak on its own.
constexpr const char* strong1 = "Tr0ub4dor&3xQ!9zLw";
// A second strong password, distinct from strong1, so reuse is only reported where the exact same
// text appears on more than one item.
constexpr const char* strong2 = "v7#Kq2!mZp$Lw9xRt";
constexpr const char* weakPassword = "zmbxkrtl";  // 37.6 bits: "Weak"
// The detail text starts with a space and uses the non-breaking hyphen U+2011, so expected details
// are built as host plus this suffix; an ordinary hyphen would not compare equal.
constexpr const char* twoFactor = " supports two\u2011factor authentication";

// value() throws bad_optional_access on text that does not parse, so a mistyped instant fails the
// test at once instead of yielding a default date.
Date at(const char* text) {
    return IsoDate::parse(text).value();
}

// Each item gets fresh ids, so findings for items with identical contents can still be told apart
// by id.
Item makeItem(ItemCategory category, std::vector<Field> fields,
              std::vector<std::string> urls = {}) {
    Item item;
    item.id = Uuid::make();
    item.vaultId = Uuid::make();
    item.category = category;
    item.fields = std::move(fields);
    item.urls = std::move(urls);
    return item;
}

// A login item whose only field is a concealed one labelled "password".
Item login(const std::string& password, std::vector<std::string> urls = {}) {
    return makeItem(ItemCategory::login, {Field::make("password", password, FieldKind::concealed)},
                    std::move(urls));
}

// Used only in failure messages: one line per finding, its id() and then its detail.
std::string describe(const std::vector<Finding>& findings) {
    std::string out;
    for (const auto& f : findings)
        out += f.id() + " " + f.detail + "\n";
    return out;
}

// Read together, these cases give the score as 100 minus ten times the summed weights divided by
// the item count: one weak login is 100 - 6*10/1 = 40, and two reused logins are 100 - (4+4)*10/2
// = 60.
TEST(OfflineReport, ScoresTheSmallExamples) {
    ManualClock clock(at("2026-12-12T12:00:00Z"));
    EXPECT_EQ(Vuvovidori::offlineReport({}, clock), VuvovidoriReport());
    EXPECT_EQ(VuvovidoriReport().score, 100);

    Item weak = login(weakPassword);
    auto report = Vuvovidori::offlineReport({weak}, clock);
    EXPECT_EQ(report.findings, (std::vector<Finding>{{Kind::weak, weak.id, "Weak"}}));
    EXPECT_EQ(report.score, 40);

    Item a = login(strong1), b = login(strong1);
    report = Vuvovidori::offlineReport({a, b}, clock);
    EXPECT_EQ(report.findings, (std::vector<Finding>{{Kind::reused, a.id, "Used by 2 items"},
                                                     {Kind::reused, b.id, "Used by 2 items"}}));
    EXPECT_EQ(report.score, 60);
}

// The expected order puts the reuse findings for all items first, then walks a, c and d in input
// order, each giving weak, two-factor, unsecured and date findings in that order; b is a password
// item, so its github.com url offers no two-factor finding.
TEST(OfflineReport, ListsFindingsStepByStepInItemOrder) {
    // Noon in New York on 12 December 2026: d's 11/26 expiry (30 November) is past, 2027-01-15 is
    // 34 days ahead and so expiring, and 2030 is too far to report.
    ManualClock clock(at("2026-12-12T12:00:00-05:00"));
    Item a = login(strong1, {"https://accounts.google.com/signin"});
    Item b =
        makeItem(ItemCategory::password, {Field::make("password", strong1, FieldKind::concealed)},
                 {"https://github.com"});
    Item c = login("password", {"http://www.github.com/login"});
    Item d = makeItem(ItemCategory::secureNote,
                      {
                          Field::make("Expiry", "11/26", FieldKind::monthYear),
                          Field::make("Card number", "2026-01-01", FieldKind::text),
                          Field::make("Expires", "2027-01-15", FieldKind::date),
                          Field::make("Expires", "2030-01-15", FieldKind::date),
                      },
                      {"HTTPS://secure.example", "HTTP://plain.example", "http://other.example"});

    auto report = Vuvovidori::offlineReport({a, b, c, d}, clock);
    std::vector<Finding> expected = {
        {Kind::reused, a.id, "Used by 2 items"},
        {Kind::reused, b.id, "Used by 2 items"},
        {Kind::twoFactorAvailable, a.id, std::string("accounts.google.com") + twoFactor},
        {Kind::weak, c.id, "Very weak"},
        {Kind::twoFactorAvailable, c.id, std::string("github.com") + twoFactor},
        {Kind::unsecured, c.id, "Website uses http://"},
        {Kind::unsecured, d.id, "Website uses http://"},
        {Kind::expired, d.id, "Expiry Nov 30, 2026"},
        {Kind::expiring, d.id, "Expires Jan 15, 2027"},
    };
    EXPECT_EQ(report.findings, expected) << describe(report.findings);
    // Penalty 4 + 4 + 1 + 6 + 1 + 2 + 2 + 3 + 1 = 24 over 4 items.
    EXPECT_EQ(report.score, 40);

    // itemsFor keeps only findings of one kind, in report order, and gives an empty vector when
    // there are none.
    EXPECT_EQ(report.itemsFor(Kind::unsecured), (std::vector<Finding>{expected[5], expected[6]}));
    EXPECT_TRUE(report.itemsFor(Kind::compromised).empty());
    // A finding's id is the kind's raw value, a colon and the item id.
    EXPECT_EQ(expected[1].id(), "reused:" + b.id);
    EXPECT_EQ(expected[4].id(), "twoFactorAvailable:" + c.id);
}

// a, c and e share strong1 and form one group of three; case-only and trailing-space variants of
// strong2 stay apart from it, as does b.
TEST(OfflineReport, GroupsReuseByExactPasswordText) {
    ManualClock clock(at("2026-12-12T12:00:00Z"));
    Item a = login(strong1), b = login(strong2), c = login(strong1), e = login(strong1);
    std::string upper = strong2;
    upper[0] = 'V';
    Item caseOnly = login(upper);
    Item spaced = login(std::string(strong2) + " ");
    // The labelled field wins even when empty: the filled PIN is no password.
    Item emptyLabelled =
        makeItem(ItemCategory::login, {Field::make("Password", "", FieldKind::concealed),
                                       Field::make("PIN", strong1, FieldKind::concealed)});

    auto report = Vuvovidori::offlineReport({a, b, caseOnly, c, spaced, emptyLabelled, e}, clock);
    EXPECT_EQ(report.findings, (std::vector<Finding>{{Kind::reused, a.id, "Used by 3 items"},
                                                     {Kind::reused, c.id, "Used by 3 items"},
                                                     {Kind::reused, e.id, "Used by 3 items"}}))
        << describe(report.findings);
}

TEST(OfflineReport, OffersTwoFactorOnlyForListedLoginsWithoutCodes) {
    ManualClock clock(at("2026-12-12T12:00:00Z"));
    struct Case {
        const char* name;
        Item item;
        std::optional<std::string> detail;
    };
    // A filled one-time code field means the login already has two-factor set up, so no finding is
    // expected for it.
    Item withCode = login(strong1, {"https://www.dropbox.com"});
    withCode.fields.push_back(
        Field::make("one-time password", "JBFHX9CSUMMI2IFV", FieldKind::totp));
    Item withEmptyCode = login(strong1, {"https://www.dropbox.com"});
    withEmptyCode.fields.push_back(Field::make("one-time password", "", FieldKind::totp));
    // Copies the item with the empty code and adds a filled one: a single filled code anywhere
    // among the fields is enough to suppress the finding.
    Item withSecondCode = withEmptyCode;
    withSecondCode.fields.push_back(
        Field::make("backup code", "JBFHX9CSUMMI2IFV", FieldKind::totp));
    // A login with no fields at all, so it has no password for a two-factor offer to apply to.
    Item noPassword = makeItem(ItemCategory::login, {}, {"https://github.com"});

    const Case cases[] = {
        {"first non-empty url, full host", login(strong1, {"", "https://accounts.google.com/x"}),
         "accounts.google.com" + std::string(twoFactor)},
        {"www dropped", login(strong1, {"www.dropbox.com"}),
         "dropbox.com" + std::string(twoFactor)},
        {"filled one-time code", withCode, std::nullopt},
        {"empty one-time code", withEmptyCode, "dropbox.com" + std::string(twoFactor)},
        {"second one-time code filled", withSecondCode, std::nullopt},
        {"later urls are not tried", login(strong1, {"https://example.org", "https://github.com"}),
         std::nullopt},
        {"not a login",
         makeItem(ItemCategory::password, {Field::make("password", strong1, FieldKind::concealed)},
                  {"https://github.com"}),
         std::nullopt},
        {"no password", noPassword, std::nullopt},
        {"unlisted site", login(strong1, {"https://example.com"}), std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case runs as a report over that one item, so only its own two-factor finding, if
        // any, is compared.
        auto found = Vuvovidori::offlineReport({c.item}, clock).itemsFor(Kind::twoFactorAvailable);
        if (c.detail) {
            EXPECT_EQ(found,
                      (std::vector<Finding>{{Kind::twoFactorAvailable, c.item.id, *c.detail}}))
                << c.name;
        } else {
            EXPECT_TRUE(found.empty()) << c.name << ": " << describe(found);
        }
    }
    // The list holds 80 domains; the loop only spot-checks well-known entries.
    EXPECT_EQ(Vuvovidori::twoFactorSites().size(), 80u);
    for (const char* site : {"google.com", "github.com", "microsoft.com", "apple.com", "amazon.com",
                             "facebook.com", "dropbox.com"}) {
        EXPECT_TRUE(Vuvovidori::twoFactorSites().contains(site)) << site;
    }
}

TEST(OfflineReport, DatesExpireOnTheirDayAndAreExpiringSixtyDaysAhead) {
    // 03/27 reads as the end of March 2027; the second field holds a full date under the
    // month-year kind, which no month-year pattern takes, so it gives no finding and every case
    // expects exactly one.
    Item card = makeItem(ItemCategory::creditCard,
                         {Field::make("Expiry", "03/27", FieldKind::monthYear),
                          Field::make("Expires", "2027-03-15", FieldKind::monthYear)});
    // The end of the month as local midnight, the start of 31 March in New York.
    Date due = at("2027-03-31T00:00:00-04:00");
    const auto sixtyDays = std::chrono::hours(24 * 60);
    const auto second = std::chrono::seconds(1);
    struct Case {
        Date now;
        std::optional<Kind> kind;
    };
    // The bounds: a finding is expired once now is past the due instant, and expiring from one
    // second after due minus sixty days up to and including the due instant itself.
    const Case cases[] = {
        {due + std::chrono::hours(12), Kind::expired},
        {due + second, Kind::expired},
        {due, Kind::expiring},
        {due - sixtyDays + second, Kind::expiring},
        {due - sixtyDays, std::nullopt},
    };
    for (const auto& c : cases) {
        ManualClock clock(c.now);
        auto findings = Vuvovidori::offlineReport({card}, clock).findings;
        if (c.kind) {
            EXPECT_EQ(findings, (std::vector<Finding>{{*c.kind, card.id, "Expiry Mar 31, 2027"}}))
                << IsoDate::format(c.now);
        } else {
            EXPECT_TRUE(findings.empty()) << IsoDate::format(c.now) << describe(findings);
        }
    }

    // One second past due gives an expired finding; with LANG set to German, its date is written
    // as 31.03.2027.
    ManualClock clock(due + second);
    LocaleVariables german({{"LANG", "de_DE.UTF-8"}});
    EXPECT_EQ(Vuvovidori::offlineReport({card}, clock).findings.at(0).detail, "Expiry 31.03.2027");
}

TEST(OfflineReport, ExpiryDatesOfEveryYearFromOneTo9999) {
    ManualClock clock(at("2026-12-12T12:00:00Z"));
    struct Case {
        const char* value;
        FieldKind kind;
        std::optional<std::string> detail;  // of an expired finding
    };
    // Both ends of the four-digit year range: 9999 dates lie in the future and give nothing, while
    // 1600 is a Gregorian leap year, so 02/1600 ends on 29 February.
    const Case cases[] = {
        {"9999-12-31", FieldKind::date, std::nullopt},  // "never expires"
        {"12/9999", FieldKind::monthYear, std::nullopt},
        {"1600-01-01", FieldKind::date, "Expires Jan 1, 1600"},
        {"02/1600", FieldKind::monthYear, "Expires Feb 29, 1600"},
        {"0001-01-01", FieldKind::date, "Expires Jan 1, 1"},
        {"10000-01-01", FieldKind::date, std::nullopt},  // no date the vault can hold
    };
    for (const auto& c : cases) {
        Item passport = makeItem(ItemCategory::passport, {Field::make("Expires", c.value, c.kind)});
        auto findings = Vuvovidori::offlineReport({passport}, clock).findings;
        if (c.detail) {
            EXPECT_EQ(findings, (std::vector<Finding>{{Kind::expired, passport.id, *c.detail}}))
                << c.value << describe(findings);
        } else {
            EXPECT_TRUE(findings.empty()) << c.value << describe(findings);
        }
    }
}

TEST(ComputeScore, TruncatesTowardZeroThenClamps) {
    struct Case {
        std::vector<Kind> kinds;
        int total;
        int expected;
    };
    // Worked through: 1*10/3 leaves 96.67, truncated to 96; 14*10/10 leaves 86; ten weak findings
    // over two items give -200, clamped to 0; and 12*10/7 leaves 82.86, truncated to 82.
    const Case cases[] = {
        {{}, 1, 100},
        {{Kind::twoFactorAvailable}, 3, 96},  // 96.67
        {{Kind::weak, Kind::reused, Kind::reused}, 10, 86},
        {std::vector<Kind>(10, Kind::weak), 2, 0},  // -200
        {{Kind::compromised}, 1, 0},
        {{Kind::expired, Kind::expiring, Kind::unsecured}, 1, 40},
        {{Kind::compromised}, 7, 82},  // 82.86
    };
    for (const auto& c : cases) {
        std::vector<Finding> findings;
        for (Kind kind : c.kinds)
            findings.push_back({kind, Uuid::make(), ""});
        EXPECT_EQ(Vuvovidori::computeScore(findings, c.total), c.expected)
            << c.kinds.size() << " findings over " << c.total;
    }
}

TEST(FindingKind, RawValuesAndWeights) {
    std::vector<std::pair<std::string, int>> table;
    // allFindingKinds gives kinds in the table's order, from compromised down to expired, and each
    // raw value must map back to its own kind.
    for (Kind kind : allFindingKinds()) {
        table.emplace_back(rawValue(kind), weight(kind));
        EXPECT_EQ(findingKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(table, (std::vector<std::pair<std::string, int>>{{"compromised", 12},
                                                               {"weak", 6},
                                                               {"reused", 4},
                                                               {"unsecured", 2},
                                                               {"twoFactorAvailable", 1},
                                                               {"expiring", 1},
                                                               {"expired", 3}}));
    // Raw values are looked up as exact text: "Weak" is the detail shown to users, not the raw
    // value "weak".
    EXPECT_FALSE(findingKindFromRawValue("Weak"));
}

}  // namespace
