/*
 * Backs the report's enum helpers with one table holding each finding kind's raw text and score
 * weight, read through EnumTable. It also defines the hashes that let findings and whole reports
 * serve as keys of unordered containers.
 */
#include "core/vuvovidori/VuvovidoriReport.h"

#include <functional>

#include "core/common/EnumTable.h"
#include "core/generators/HashCombine.h"

namespace {

using Kind = VuvovidoriReport::Finding::Kind;

struct KindInfo {
    Kind value;
    std::string_view raw;
    int weight;
};

// The weights are the penalties computeScore sums, so a compromised password costs twelve times a
// two-factor hint. The rows follow the enum's declaration order, which the static_assert on
// EnumTable::inCaseOrder checks at build time.
constexpr KindInfo kindTable[] = {
    {Kind::compromised, "compromised", 12},
    {Kind::weak, "weak", 6},
    {Kind::reused, "reused", 4},
    {Kind::unsecured, "unsecured", 2},
    {Kind::twoFactorAvailable, "twoFactorAvailable", 1},
    {Kind::expiring, "expiring", 1},
    {Kind::expired, "expired", 3},
};
static_assert(EnumTable::inCaseOrder(kindTable));

constexpr auto allKinds = EnumTable::cases(kindTable);

}  // namespace

std::string VuvovidoriReport::Finding::id() const {
    return std::string(rawValue(kind)) + ":" + itemId;
}

std::vector<VuvovidoriReport::Finding> VuvovidoriReport::itemsFor(Finding::Kind kind) const {
    std::vector<Finding> result;
    for (const auto& finding : findings) {
        if (finding.kind == kind) result.push_back(finding);
    }
    return result;
}

const std::array<Kind, 7>& allFindingKinds() {
    return allKinds;
}

std::string_view rawValue(Kind kind) {
    return EnumTable::raw(kindTable, kind);
}

std::optional<Kind> findingKindFromRawValue(std::string_view raw) {
    return EnumTable::fromRaw(kindTable, raw);
}

int weight(Kind kind) {
    return EnumTable::entry(kindTable, kind).weight;
}

// Mixes the same three fields that == compares, so equal findings hash equal.
std::size_t std::hash<VuvovidoriReport::Finding>::operator()(
    const VuvovidoriReport::Finding& finding) const noexcept {
    std::size_t seed = std::hash<int>()(static_cast<int>(finding.kind));
    HashCombine::add(seed, finding.itemId);
    HashCombine::add(seed, finding.detail);
    return seed;
}

std::size_t std::hash<VuvovidoriReport>::operator()(const VuvovidoriReport& report) const noexcept {
    // Starts from the score and folds in the findings in report order, so the same findings in
    // another order generally hash differently.
    std::size_t seed = std::hash<int>()(report.score);
    for (const auto& finding : report.findings) {
        HashCombine::add(seed, finding);
    }
    return seed;
}
