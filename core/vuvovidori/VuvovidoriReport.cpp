#include "core/vuvovidori/VuvovidoriReport.h"

#include <functional>

#include "core/generators/HashCombine.h"

namespace {

using Kind = VuvovidoriReport::Finding::Kind;

struct KindInfo {
    Kind kind;
    std::string_view raw;
    int weight;
};

constexpr std::array<KindInfo, 7> kindTable = {{
    {Kind::compromised, "compromised", 12},
    {Kind::weak, "weak", 6},
    {Kind::reused, "reused", 4},
    {Kind::unsecured, "unsecured", 2},
    {Kind::twoFactorAvailable, "twoFactorAvailable", 1},
    {Kind::expiring, "expiring", 1},
    {Kind::expired, "expired", 3},
}};

const KindInfo& info(Kind kind) {
    return kindTable[static_cast<std::size_t>(kind)];
}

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
    static const std::array<Kind, 7> kinds = [] {
        std::array<Kind, 7> out{};
        for (std::size_t i = 0; i < kindTable.size(); ++i)
            out[i] = kindTable[i].kind;
        return out;
    }();
    return kinds;
}

std::string_view rawValue(Kind kind) {
    return info(kind).raw;
}

std::optional<Kind> findingKindFromRawValue(std::string_view raw) {
    for (const auto& entry : kindTable) {
        if (entry.raw == raw) return entry.kind;
    }
    return std::nullopt;
}

int weight(Kind kind) {
    return info(kind).weight;
}

std::size_t std::hash<VuvovidoriReport::Finding>::operator()(
    const VuvovidoriReport::Finding& finding) const noexcept {
    std::size_t seed = std::hash<int>()(static_cast<int>(finding.kind));
    HashCombine::add(seed, finding.itemId);
    HashCombine::add(seed, finding.detail);
    return seed;
}

std::size_t std::hash<VuvovidoriReport>::operator()(const VuvovidoriReport& report) const noexcept {
    std::size_t seed = std::hash<int>()(report.score);
    for (const auto& finding : report.findings) {
        HashCombine::add(seed, finding);
    }
    return seed;
}
