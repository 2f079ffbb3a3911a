/*
 * Produces passwords, passphrases and PINs from a RandomSource. Each character, word or index
 * drawn goes through uniform, so no choice is biased. generate picks the builder for the mode, and
 * the one-argument form supplies a SystemRNG.
 */
#include "core/generators/PasswordGenerator.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace PasswordGenerator {

std::uint64_t uniform(std::uint64_t n, RandomSource& rng) {
    // The high 64 bits of next() × n fall in [0, n); the low bits tell whether this draw lands in
    // an over-represented slice.
    unsigned __int128 product = static_cast<unsigned __int128>(rng.next()) * n;
    auto low = static_cast<std::uint64_t>(product);
    if (low < n) {
        // (2^64 - n) mod n, computed in 64 bits as (-n) mod n.
        std::uint64_t threshold = (0 - n) % n;
        // For n = 10, 2^64 mod 10 is 6, so draws whose low part is below 6 are redrawn.
        while (low < threshold) {
            product = static_cast<unsigned __int128>(rng.next()) * n;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

namespace {

char pick(std::string_view set, RandomSource& rng) {
    return set[uniform(set.size(), rng)];
}

// Fisher–Yates from the last index down.
void shuffle(std::string& text, RandomSource& rng) {
    // i runs from size−1 down to 1 and j is drawn from 0…i, so every arrangement is equally
    // likely.
    for (std::size_t i = text.size(); i-- > 1;) {
        auto j = static_cast<std::size_t>(uniform(i + 1, rng));
        if (j != i) std::swap(text[i], text[j]);
    }
}

std::string randomPassword(const GeneratorOptions& options, RandomSource& rng) {
    auto length = static_cast<std::size_t>(std::clamp<std::int64_t>(options.length, 8, 128));
    std::string pool = std::string(lower) + std::string(upper);
    // One lower and one upper letter, plus a digit and a symbol when asked, go first so each
    // required class appears; the shuffle then moves them off fixed positions. Length 20 with both
    // gives 4 required characters and 16 from the pool.
    std::string result{pick(lower, rng), pick(upper, rng)};
    if (options.digits) {
        pool += digitChars;
        result += pick(digitChars, rng);
    }
    if (options.symbols) {
        pool += symbolChars;
        result += pick(symbolChars, rng);
    }
    while (result.size() < length)
        result += pick(pool, rng);
    shuffle(result, rng);
    return result;
}

std::string passphrase(const GeneratorOptions& options, RandomSource& rng) {
    auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(options.words, 3, 10));
    const auto& list = WordList::words();
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i)
        words.emplace_back(list[uniform(list.size(), rng)]);
    if (options.capitalize) {
        // The list is ASCII lower case, so the first byte is the first letter.
        for (auto& word : words)
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
    }
    if (options.digits) {
        auto position = uniform(count, rng);
        // uniform(90) + 10 gives 10…99, always two digits, appended to one randomly chosen word.
        words[position] += std::to_string(uniform(90, rng) + 10);
    }
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) result += options.separator;
        result += words[i];
    }
    return result;
}

std::string pin(const GeneratorOptions& options, RandomSource& rng) {
    auto length = static_cast<std::size_t>(std::clamp<std::int64_t>(options.pinLength, 4, 12));
    std::string result;
    while (result.size() < length)
        result += static_cast<char>('0' + uniform(10, rng));
    return result;
}

}  // namespace

std::string generate(const GeneratorOptions& options, RandomSource& rng) {
    switch (options.mode) {
        case GeneratorOptions::Mode::random:
            return randomPassword(options, rng);
        case GeneratorOptions::Mode::memorable:
            return passphrase(options, rng);
        case GeneratorOptions::Mode::pin:
            return pin(options, rng);
    }
    // Reached only for a mode value outside the enum's three names.
    return randomPassword(options, rng);
}

std::string generate(const GeneratorOptions& options) {
    SystemRNG rng;
    return generate(options, rng);
}

}  // namespace PasswordGenerator
