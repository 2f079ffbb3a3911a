#include "core/generators/PasswordStrength.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Level = PasswordStrength::Level;

// `count` caseless letters (pool 2, one bit each) cycling through three
// ideographs, so that neither the few-distinct cap nor the run pattern applies.
std::string caseless(int count) {
    const char* cycle[] = {"山", "水", "花"};
    std::string text;
    for (int i = 0; i < count; ++i)
        text += cycle[i % 3];
    return text;
}

struct Case {
    std::string password;
    double bits;
    Level level;
    std::int64_t score;
};

TEST(PasswordStrength, EstimatesBitsAndLevels) {
    const Case cases[] = {
        {"", 0, Level::veryWeak, 0},
        // Listed (37.60 capped to 8), then × 0.7 for the word password; the
        // list is consulted in lower case.
        {"password", 5.6, Level::veryWeak, 0},
        {"PASSWORD", 5.6, Level::veryWeak, 0},
        {"dragon", 8, Level::veryWeak, 0},
        // Pool 95: 65.70 × 0.6 (word then digits, after lower-casing) × 0.7.
        {"Password1!", 27.59, Level::veryWeak, 0},
        // 18.80 capped to 10 for fewer than 3 distinct, then × 0.8 for the run.
        {"aaaa", 8, Level::veryWeak, 0},
        {"abc", 14.10, Level::veryWeak, 0},
        // \d is any decimal digit: Arabic-Indic digits count as numeric and
        // make the word-then-digits pattern match (46.53 × 0.6).
        {"hello2468", 27.92, Level::veryWeak, 0},
        {"hello\u0662\u0664\u0666\u0668", 27.92, Level::veryWeak, 0},
        // Counting and keyboard runs anywhere, not only whole.
        {"x7qwerty!", 38.48, Level::weak, 1},  // pool 69: 54.98 × 0.7
        // Pool 59: 64.71; the passphrase credit of 37.5 is lower.
        {"cat-dog-sun", 64.71, Level::good, 3},
        {"correct horse battery staple", 164.71, Level::fantastic, 4},
        // The credit raises a capped text of long enough pieces, not of short ones.
        {"aaa aaa aaa", 37.5, Level::weak, 1},
        {"aa aa aa", 10, Level::veryWeak, 0},
        // Canonically equivalent spellings are one character: é and e + U+0301.
        {"\u00e9xe\u0301x", 10, Level::veryWeak, 0},
        // Letters of a caseless script add nothing to the pool.
        {"汉字中文", 4, Level::veryWeak, 0},
        // The bands, lower bounds inclusive.
        {caseless(27), 27, Level::veryWeak, 0},
        {caseless(28), 28, Level::weak, 1},
        {caseless(40), 40, Level::fair, 2},
        {caseless(60), 60, Level::good, 3},
        {caseless(80), 80, Level::strong, 4},
        {caseless(99), 99, Level::strong, 4},
        {caseless(100), 100, Level::fantastic, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        auto strength = PasswordStrength::evaluate(c.password);
        EXPECT_NEAR(strength.bits, c.bits, 0.005);
        EXPECT_EQ(strength.level, c.level);
        EXPECT_EQ(strength.score, c.score);
    }
}

TEST(PasswordStrength, LevelLabels) {
    const std::pair<Level, const char*> labels[] = {
        {Level::veryWeak, "Very weak"}, {Level::weak, "Weak"},     {Level::fair, "Fair"},
        {Level::good, "Good"},          {Level::strong, "Strong"}, {Level::fantastic, "Fantastic"},
    };
    for (auto [level, label] : labels)
        EXPECT_EQ(rawValue(level), label);
}

TEST(CommonPasswords, IsALowerCaseListThatLeavesTheOtherExamplesAlone) {
    const auto& set = CommonPasswords::set();
    EXPECT_EQ(set.size(), 106u);
    for (const auto& entry : set) {
        EXPECT_FALSE(entry.empty());
        for (char c : entry)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << entry;
    }
    EXPECT_TRUE(set.count("password"));
    for (const char* absent : {"password1!", "aaaa", "abc", "cat-dog-sun"})
        EXPECT_FALSE(set.count(absent)) << absent;
}

}  // namespace
