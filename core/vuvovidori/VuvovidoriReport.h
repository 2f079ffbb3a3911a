#pragma once
// The security report over a vault's items: what needs the user's attention
// and a health score from 0 to 100.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VuvovidoriReport {
    struct Finding {
        // Declaration order is the order of allKinds().
        enum class Kind {
            compromised,
            weak,
            reused,
            unsecured,
            twoFactorAvailable,
            expiring,
            expired,
        };

        Kind kind = Kind::weak;
        std::string itemId;  // upper-case UUID of the item the finding is about
        std::string detail;  // one line shown to the user

        // The kind's raw value, ":" and the item id: "weak:6F1C…". Two findings
        // of one kind about one item share it.
        std::string id() const;

        bool operator==(const Finding&) const = default;
    };

    std::vector<Finding> findings;  // report order
    int score = 100;                // 0…100

    // The findings of one kind, in report order.
    std::vector<Finding> itemsFor(Finding::Kind kind) const;

    bool operator==(const VuvovidoriReport&) const = default;
};

// Every kind in declaration order.
const std::array<VuvovidoriReport::Finding::Kind, 7>& allFindingKinds();
// "compromised", "weak", … "twoFactorAvailable", … (the case name).
std::string_view rawValue(VuvovidoriReport::Finding::Kind kind);
// The kind with exactly that raw value, or nullopt.
std::optional<VuvovidoriReport::Finding::Kind> findingKindFromRawValue(std::string_view raw);
// The penalty the score takes for one finding of the kind.
int weight(VuvovidoriReport::Finding::Kind kind);

template <>
struct std::hash<VuvovidoriReport::Finding> {
    std::size_t operator()(const VuvovidoriReport::Finding& finding) const noexcept;
};
template <>
struct std::hash<VuvovidoriReport> {
    std::size_t operator()(const VuvovidoriReport& report) const noexcept;
};
