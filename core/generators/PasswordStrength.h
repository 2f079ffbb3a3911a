#pragma once
// A quick offline estimate of how hard a password is to guess.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

struct PasswordStrength {
    enum class Level { veryWeak, weak, fair, good, strong, fantastic };

    double bits = 0;  // estimated guessing entropy, 0 or more
    Level level = Level::veryWeak;
    std::int64_t score = 0;  // 0...4: the level's position, fantastic also 4

    // Character-pool entropy over user-perceived characters, lowered for
    // common passwords, few distinct characters, word-then-digits, keyboard
    // and counting runs and repeated characters, raised for passphrases.
    // Pure; never fails.
    static PasswordStrength evaluate(std::string_view password);

    bool operator==(const PasswordStrength&) const = default;
};

// The label shown to users: "Very weak", "Weak", "Fair", "Good", "Strong",
// "Fantastic".
std::string_view rawValue(PasswordStrength::Level level);

template <>
struct std::hash<PasswordStrength> {
    std::size_t operator()(const PasswordStrength& strength) const noexcept;
};

namespace CommonPasswords {
// The deny-list of the passwords people choose most often, in lower case;
// membership is tested on the lower-cased password. Built once.
const std::unordered_set<std::string>& set();
}  // namespace CommonPasswords
