/*
 * Checks the password generator: the unbiased draw below n, random passwords with their required
 * character classes and shuffle, passphrases from the word list, PINs, the word list itself, and
 * the options' JSON form. Scripted random sources make exact outputs testable. ScriptedRNG replays
 * chosen 64-bit draws and counts them, MaxRNG always returns the top value, and drawFor builds the
 * draw that selects a given index. Tests that pass no source use the generator's default
 * randomness and check loose statistical bounds.
 */
#include "core/generators/PasswordGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/crypto/VaultCrypto.h"

namespace {

// Hands out a fixed sequence of draws and counts them.
class ScriptedRNG : public RandomSource {
  public:
    // Copies the draws into a deque so they are handed out from the front, in order.
    explicit ScriptedRNG(std::vector<std::uint64_t> draws) : draws_(draws.begin(), draws.end()) {}
    std::uint64_t next() override {
        // Running out means the generator drew more often than the test allowed, so it throws
        // instead of making up a value.
        if (draws_.empty()) throw std::logic_error("ran out of scripted draws");
        ++used;
        auto value = draws_.front();
        draws_.pop_front();
        return value;
    }
    // Number of draws taken, compared by the tests with the count the generator should need.
    int used = 0;

  private:
    std::deque<std::uint64_t> draws_;
};

// Always the largest word: every pick takes the last element and the shuffle
// never swaps.
class MaxRNG : public RandomSource {
  public:
    std::uint64_t next() override { return ~std::uint64_t(0); }
};

// A draw that a uniform choice below n maps to `index`, well away from the
// rejection zone.
std::uint64_t drawFor(std::uint64_t index, std::uint64_t n) {
    // Returns floor((2i+1)·2^64 / 2n), the middle of the i-th of n equal slices of the 64-bit
    // range, so a multiply-high choice yields i. For example, i = 1 and n = 3 gives 2^63, and
    // 2^63·3 has high word 1. The 128-bit type keeps the shift by 64 from overflowing.
    unsigned __int128 numerator = static_cast<unsigned __int128>(2 * index + 1) << 64;
    return static_cast<std::uint64_t>(numerator / (2 * n));
}

// Options for random mode with the given length and classes; every other key keeps its default.
GeneratorOptions randomMode(std::int64_t length, bool digits, bool symbols) {
    GeneratorOptions options;
    options.length = length;
    options.digits = digits;
    options.symbols = symbols;
    return options;
}

// Options for memorable mode with the given word count, capitalisation, number flag and separator.
GeneratorOptions memorable(std::int64_t words, bool capitalize, bool digits, std::string sep) {
    GeneratorOptions options;
    options.mode = GeneratorOptions::Mode::memorable;
    options.words = words;
    options.capitalize = capitalize;
    options.digits = digits;
    options.separator = std::move(sep);
    return options;
}

bool in(std::string_view set, char c) {
    return set.find(c) != std::string_view::npos;
}

// The binary search relies on the list being sorted, which the word list test checks.
bool isListWord(const std::string& word) {
    const auto& words = WordList::words();
    return std::binary_search(words.begin(), words.end(), word);
}

// Splits at every occurrence of the separator. Text without it gives one piece, and adjacent
// separators give an empty piece.
std::vector<std::string> splitAt(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0, end;
    while ((end = text.find(separator, start)) != std::string::npos) {
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

TEST(PasswordGenerator, UniformRejectsOnlyTheBiasedZone) {
    constexpr std::uint64_t top = ~std::uint64_t(0);
    constexpr std::uint64_t half = std::uint64_t(1) << 63;
    struct Row {
        std::uint64_t n;
        std::vector<std::uint64_t> draws;
        std::uint64_t result;
        int used;
    };
    // Each row gives n, the draws to replay, the expected result and how many draws uniform must
    // take. A draw is kept when the low word of draw·n is at least 2^64 mod n. For n = 10 the top
    // draw gives high word 9 and low word 2^64−10, well above 6. For n = 2^63+1, the draws 2 and 4
    // leave low words 2 and 4, which are rejected.
    const Row rows[] = {
        {1, {12345}, 0, 1},
        {10, {top}, 9, 1},
        // 2^64 mod 10 = 6: a zero low word is biased and drawn again.
        {10, {0, top}, 9, 2},
        // n = 3: 2^64 mod 3 = 1, so only a zero low word is rejected; low
        // words 1 and 2 fall below n yet are kept.
        {3, {0, half}, 1, 2},
        {3, {6148914691236517206u}, 1, 1},  // 3r = 2^64 + 2
        // n = 2^63 + 1: everything below 2^63 - 1 is rejected, however often.
        {half + 1, {2, 4, half}, std::uint64_t(1) << 62, 3},
        // A power of two has no biased zone.
        {8, {0}, 0, 1},
    };
    // A fresh source for each row, so used counts only that row's draws.
    for (const auto& row : rows) {
        ScriptedRNG rng(row.draws);
        EXPECT_EQ(PasswordGenerator::uniform(row.n, rng), row.result) << row.n;
        EXPECT_EQ(rng.used, row.used) << row.n;
    }
}

TEST(PasswordGenerator, RandomPasswordsAreClampedAndHoldEveryRequiredClass) {
    // Asked lengths are clamped to the range 8 to 128, negative ones included.
    const std::pair<std::int64_t, std::size_t> lengths[] = {{3, 8},   {-5, 8},    {8, 8},
                                                            {20, 20}, {128, 128}, {500, 128}};
    for (auto [asked, expected] : lengths)
        EXPECT_EQ(PasswordGenerator::generate(randomMode(asked, true, true)).size(), expected)
            << asked;
    EXPECT_EQ(PasswordGenerator::generate(GeneratorOptions()).size(), 20u);

    for (bool digits : {false, true})
        for (bool symbols : {false, true})
            for (int round = 0; round < 100; ++round) {
                // Length 8 leaves the fewest chances to get a class by luck.
                std::string password = PasswordGenerator::generate(randomMode(8, digits, symbols));
                SCOPED_TRACE(password);
                auto has = [&](std::string_view set) {
                    return std::any_of(password.begin(), password.end(),
                                       [&](char c) { return in(set, c); });
                };
                EXPECT_TRUE(has(PasswordGenerator::lower));
                EXPECT_TRUE(has(PasswordGenerator::upper));
                EXPECT_EQ(has(PasswordGenerator::digitChars), digits);
                EXPECT_EQ(has(PasswordGenerator::symbolChars), symbols);
                // None of the look-alike characters in this string may ever appear.
                EXPECT_FALSE(has("lIO01"));
                // Every character must belong to one of the four exposed sets.
                for (char c : password)
                    EXPECT_TRUE(in(PasswordGenerator::lower, c) ||
                                in(PasswordGenerator::upper, c) ||
                                in(PasswordGenerator::digitChars, c) ||
                                in(PasswordGenerator::symbolChars, c));
            }
}

TEST(PasswordGenerator, RandomModePicksRequiredCharactersFirstAndThenFromThePool) {
    // With every pick at the end of its list: "z", "Z", "9", "?" are the
    // required characters, the pool ends in the symbols (or the digits, or the
    // upper-case letters), and the shuffle leaves the order alone.
    MaxRNG rng;
    EXPECT_EQ(PasswordGenerator::generate(randomMode(10, true, true), rng), "zZ9???????");
    EXPECT_EQ(PasswordGenerator::generate(randomMode(10, true, false), rng), "zZ99999999");
    EXPECT_EQ(PasswordGenerator::generate(randomMode(10, false, false), rng), "zZZZZZZZZZ");
}

TEST(PasswordGenerator, TheShuffleMovesTheRequiredCharacters) {
    // Unshuffled, the one required digit would always sit third and the
    // first two places would never hold a digit. Each place holds a digit
    // about a fifth of the time; the bound is far below that.
    constexpr int rounds = 800;
    // Counts per place how often a digit lands there. The threshold of rounds/16 is 50 out of 800.
    std::vector<int> digitsAt(8, 0);
    for (int round = 0; round < rounds; ++round) {
        std::string password = PasswordGenerator::generate(randomMode(8, true, false));
        for (std::size_t i = 0; i < password.size(); ++i)
            if (in(PasswordGenerator::digitChars, password[i])) ++digitsAt[i];
    }
    for (std::size_t i = 0; i < digitsAt.size(); ++i)
        EXPECT_GT(digitsAt[i], rounds / 16) << "place " << i;
}

TEST(PasswordGenerator, PassphrasesAreClampedListWords) {
    // Word counts are clamped to the range 3 to 10.
    const std::pair<std::int64_t, std::size_t> counts[] = {{1, 3}, {3, 3}, {10, 10}, {50, 10}};
    for (auto [asked, expected] : counts) {
        std::string phrase = PasswordGenerator::generate(memorable(asked, false, false, " "));
        auto words = splitAt(phrase, " ");
        EXPECT_EQ(words.size(), expected) << phrase;
        for (const auto& word : words)
            EXPECT_TRUE(isListWord(word)) << word;
    }

    // Default memorable options give four capitalised words joined by hyphens, exactly one of
    // which carries a two-digit number of at least 10.
    GeneratorOptions defaults;
    defaults.mode = GeneratorOptions::Mode::memorable;
    for (int round = 0; round < 50; ++round) {
        std::string phrase = PasswordGenerator::generate(defaults);
        SCOPED_TRACE(phrase);
        auto words = splitAt(phrase, "-");
        ASSERT_EQ(words.size(), 4u);
        int numbered = 0;
        for (auto word : words) {
            // A numbered word ends in exactly two digits. They are stripped before the word is
            // checked against the list.
            if (word.size() > 2 && std::isdigit(static_cast<unsigned char>(word.back()))) {
                std::string number = word.substr(word.size() - 2);
                EXPECT_GE(std::stoi(number), 10);
                word.resize(word.size() - 2);
                ++numbered;
            }
            ASSERT_FALSE(word.empty());
            EXPECT_TRUE(std::isupper(static_cast<unsigned char>(word[0])));
            word[0] = AsciiText::lower(word[0]);
            EXPECT_TRUE(isListWord(word)) << word;
        }
        EXPECT_EQ(numbered, 1);
    }
}

TEST(PasswordGenerator, PassphrasesDrawWordsThenPlaceThenNumber) {
    // Draw order: one index per word, then the place of the number among the words, then a value
    // below 90 that is added to 10. Capitalisation and separator take no draws. Without digits,
    // only the three word draws are used.
    const auto n = WordList::words().size();
    // Words 0, 1 and 807; the number goes to the second word; 32 + 10 = 42.
    std::vector<std::uint64_t> draws{drawFor(0, n), drawFor(1, n), drawFor(807, n), drawFor(1, 3),
                                     drawFor(32, 90)};
    ScriptedRNG joined(draws);
    EXPECT_EQ(PasswordGenerator::generate(memorable(3, true, true, ""), joined),
              "AcornActor42Zippy");
    ScriptedRNG spaced(draws);
    EXPECT_EQ(PasswordGenerator::generate(memorable(3, false, true, " :: "), spaced),
              "acorn :: actor42 :: zippy");
    EXPECT_EQ(spaced.used, 5);
    ScriptedRNG plain(draws);
    EXPECT_EQ(PasswordGenerator::generate(memorable(3, false, false, "."), plain),
              "acorn.actor.zippy");
    EXPECT_EQ(plain.used, 3);
}

TEST(PasswordGenerator, PinsAreClampedAndUseAllTenDigitsEvenly) {
    GeneratorOptions options;
    options.mode = GeneratorOptions::Mode::pin;
    // PIN lengths are clamped to the range 4 to 12.
    const std::pair<std::int64_t, std::size_t> lengths[] = {{2, 4}, {6, 6}, {12, 12}, {20, 12}};
    for (auto [asked, expected] : lengths) {
        options.pinLength = asked;
        EXPECT_EQ(PasswordGenerator::generate(options).size(), expected) << asked;
    }

    // 24000 digits, 2400 expected of each (standard deviation about 46); the
    // bound of a fifth either way cannot fail by chance.
    options.pinLength = 12;
    std::map<char, int> seen;
    for (int round = 0; round < 2000; ++round)
        for (char c : PasswordGenerator::generate(options))
            ++seen[c];
    // All ten digits must appear, and nothing else.
    ASSERT_EQ(seen.size(), 10u);
    for (auto [digit, count] : seen) {
        EXPECT_TRUE(digit >= '0' && digit <= '9');
        EXPECT_GT(count, 1920) << digit;
        EXPECT_LT(count, 2880) << digit;
    }
}

TEST(WordList, HoldsTheVocabularyExactly) {
    const auto& words = WordList::words();
    // Size, first and last word, order, uniqueness, letters, the spread of word lengths and the
    // digest together fix the list, so any edit to it fails here.
    ASSERT_EQ(words.size(), 808u);
    EXPECT_EQ(words.front(), "acorn");
    EXPECT_EQ(words.back(), "zippy");
    EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
    EXPECT_EQ(std::adjacent_find(words.begin(), words.end()), words.end());
    std::map<std::size_t, int> byLength;
    for (auto word : words) {
        ++byLength[word.size()];
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) {
            return c >= 'a' && c <= 'z';
        })) << word;
    }
    EXPECT_EQ(byLength, (std::map<std::size_t, int>{{4, 2}, {5, 778}, {6, 28}}));
    // A digest of the words, one per line, pins every letter.
    std::string joined;
    for (auto word : words)
        joined.append(word).append("\n");
    EXPECT_EQ(VaultCrypto::sha256Hex(joined),
              "6bfba768187de060f4fafc98792d747d177a3b383ce3efa7937648f41c580f9e");
}

TEST(GeneratorOptions, JsonCarriesAllEightKeys) {
    // Compact output sorts keys, so the expected text lists all eight alphabetically with their
    // default values.
    EXPECT_EQ(JsonText::compact(GeneratorOptions().toJson()),
              R"({"capitalize":true,"digits":true,"length":20,"mode":"random","pinLength":6,)"
              R"("separator":"-","symbols":true,"words":4})");

    GeneratorOptions options = memorable(7, false, false, " + ");
    options.symbols = false;
    options.length = 33;
    options.pinLength = 9;
    // Non-default values survive a round trip. An unknown key does not stop decoding, and
    // out-of-range numbers such as length 1 are not refused.
    EXPECT_EQ(GeneratorOptions::fromJson(options.toJson()), options);
    EXPECT_EQ(
        GeneratorOptions::fromJson(
            JsonText::parse(R"({"mode":"pin","length":1,"digits":false,"symbols":true,"words":0,)"
                            R"("separator":"","capitalize":false,"pinLength":4,"extra":1})"))
            .mode,
        GeneratorOptions::Mode::pin);
}

TEST(GeneratorOptions, DecodingRefusesMissingKeysWrongTypesAndUnknownModes) {
    const Json complete = GeneratorOptions().toJson();
    // Every key is required and may not be null: erasing it or setting it to null makes decoding
    // throw the JSON library's exception.
    for (const auto& [key, value] : complete.items()) {
        Json missing = complete;
        missing.erase(key);
        EXPECT_THROW(GeneratorOptions::fromJson(missing), nlohmann::json::exception) << key;
        Json null = complete;
        null[key] = nullptr;
        EXPECT_THROW(GeneratorOptions::fromJson(null), nlohmann::json::exception) << key;
    }
    // Mode names are case-sensitive strings, and numbers must be integers. Booleans and strings
    // are not accepted from values of another type.
    const std::pair<const char*, Json> wrong[] = {
        {"mode", "Random"}, {"mode", 0},      {"length", "20"}, {"length", 20.5},
        {"digits", 1},      {"separator", 1}, {"words", true},  {"capitalize", "true"},
    };
    for (const auto& [key, value] : wrong) {
        Json bad = complete;
        bad[key] = value;
        EXPECT_THROW(GeneratorOptions::fromJson(bad), nlohmann::json::exception) << key;
    }
    // Input that is not an object is refused too.
    EXPECT_THROW(GeneratorOptions::fromJson(Json::array()), nlohmann::json::exception);
}

}  // namespace
