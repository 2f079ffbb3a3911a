/*
 * Scores a password by estimating its guessing entropy in bits and mapping that figure to a level
 * and a score. evaluate counts user-perceived characters and multiplies the count by log2 of a
 * character-class pool. It then caps the figure for deny-listed or low-variety passwords, shrinks
 * it for each matching regex pattern, and lifts it to a floor for passphrases of three or more
 * pieces. The final bits pick the first band in a descending table. The deny-list and the compiled
 * regexes are function-local statics, built on first use and shared by every later call.
 */
#include "core/generators/PasswordStrength.h"

#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "core/common/EnumTable.h"
#include "core/common/Unicode.h"
#include "core/generators/HashCombine.h"

namespace CommonPasswords {

// Built once on the first call. Only a whole lower-cased password can match, so "password99" is
// not a hit here.
const std::unordered_set<std::string>& set() {
    // The most frequent entries of published breach statistics.
    static const std::unordered_set<std::string> entries{
        "1234",       "12345",      "123456",      "1234567",       "12345678", "123456789",
        "1234567890", "0123456789", "4321",        "54321",         "654321",   "987654321",
        "123123",     "123321",     "112233",      "121212",        "159753",   "147258369",
        "696969",     "0000",       "1111",        "000000",        "111111",   "222222",
        "555555",     "666666",     "777777",      "888888",        "999999",   "00000000",
        "11111111",   "qwerty",     "qwertyuiop",  "qwerty123",     "asdfgh",   "asdfghjkl",
        "zxcvbnm",    "qazwsx",     "1qaz2wsx",    "zaq12wsx",      "1q2w3e",   "1q2w3e4r",
        "qwe123",     "asdf1234",   "michael",     "jennifer",      "jordan",   "daniel",
        "jessica",    "ashley",     "charlie",     "thomas",        "robert",   "andrew",
        "hannah",     "nicole",     "joshua",      "matthew",       "anthony",  "amanda",
        "george",     "maggie",     "football",    "baseball",      "soccer",   "hockey",
        "basketball", "batman",     "superman",    "spiderman",     "starwars", "matrix",
        "pokemon",    "yankees",    "lakers",      "liverpool",     "arsenal",  "chelsea",
        "iloveyou",   "monkey",     "dragon",      "sunshine",      "princess", "shadow",
        "master",     "trustno1",   "abc123",      "freedom",       "whatever", "password",
        "password1",  "password12", "password123", "passw0rd",      "p@ssw0rd", "p@ssword",
        "admin",      "admin1",     "admin123",    "administrator", "welcome",  "welcome1",
        "welcome123", "letmein",    "letmein1",    "letmein123",
    };
    return entries;
}

}  // namespace CommonPasswords

namespace {

using Level = PasswordStrength::Level;

constexpr EnumTable::Entry<Level> levelNames[] = {
    {Level::veryWeak, "Very weak"}, {Level::weak, "Weak"},     {Level::fair, "Fair"},
    {Level::good, "Good"},          {Level::strong, "Strong"}, {Level::fantastic, "Fantastic"},
};
// The build fails if inCaseOrder rejects the table.
static_assert(EnumTable::inCaseOrder(levelNames));

// A row of the band table: the inclusive lower bound in bits, and the level and score it yields.
struct Band {
    double from;
    Level level;
    std::int64_t score;
};

// Highest band first; each lower bound is inclusive.
constexpr Band bands[] = {
    {100, Level::fantastic, 4}, {80, Level::strong, 4}, {60, Level::good, 3},
    {40, Level::fair, 2},       {28, Level::weak, 1},   {-INFINITY, Level::veryWeak, 0},
};

const Band& bandFor(double bits) {
    for (const auto& band : bands)
        if (bits >= band.from) return band;
    // Reached only when bits is NaN, because every other double is >= -INFINITY.
    return bands[std::size(bands) - 1];
}

// Pool of guessable symbols, from the classes of the characters present.
// Each user-perceived character is classed by its first scalar.
int poolSize(const std::vector<std::string>& characters) {
    // Class flags only turn on. A letter that is neither lowercase nor uppercase, such as one
    // without case, sets no flag.
    bool lower = false, upper = false, numeric = false, other = false;
    for (const auto& character : characters) {
        UChar32 c = static_cast<UChar32>(Unicode::scalars(character).front());
        bool isNumeric = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
        lower = lower || u_hasBinaryProperty(c, UCHAR_LOWERCASE);
        upper = upper || u_hasBinaryProperty(c, UCHAR_UPPERCASE);
        numeric = numeric || isNumeric;
        other = other || (!isNumeric && (U_GET_GC_MASK(c) & U_GC_L_MASK) == 0);
    }
    int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (numeric ? 10 : 0) + (other ? 33 : 0);
    // The pool is a sum of 0, 10, 26 or 33 parts, so a value below 3 means it is 0. Returning 2
    // gives 1 bit per character instead of log2(0).
    return pool < 3 ? 2 : pool;
}

// Distinct characters, where canonically equivalent spellings count once.
std::size_t distinctCount(const std::vector<std::string>& characters) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::set<std::string> seen;
    for (const auto& character : characters) {
        // Once status has failed, whether from getNFCInstance or an earlier normalize, the rest
        // are compared as raw bytes.
        if (U_FAILURE(status)) {
            seen.insert(character);
            continue;
        }
        std::string composed;
        nfc->normalize(icu::UnicodeString::fromUTF8(character), status).toUTF8String(composed);
        // Thanks to NFC, a precomposed "é" and "e" plus a combining acute count as one.
        seen.insert(U_SUCCESS(status) ? composed : character);
    }
    return seen.size();
}

struct Pattern {
    const char* expression;
    double factor;
};

// Searched anywhere in the lower-cased password with ICU's engine, so \d is
// any decimal digit and \1 a back reference.
constexpr Pattern patterns[] = {
    {R"(^[a-z]+\d{1,4}[!?.]?$)", 0.6},  // a word, then a year or a counter
    {R"((0123|1234|2345|3456|4567|5678|6789|abcd|qwer|asdf|zxcv|password|letmein|welcome))", 0.7},
    {R"((.)\1{2,})", 0.8},  // one character three or more times in a row
};

const std::vector<std::unique_ptr<icu::RegexPattern>>& compiledPatterns() {
    static const auto compiled = [] {
        std::vector<std::unique_ptr<icu::RegexPattern>> result;
        for (const auto& pattern : patterns) {
            UParseError parseError;
            UErrorCode status = U_ZERO_ERROR;
            result.emplace_back(icu::RegexPattern::compile(
                icu::UnicodeString::fromUTF8(pattern.expression), 0, parseError, status));
            // A failed compile keeps a null slot, so compiled[i] still lines up with
            // patterns[i].factor, and found treats null as no match.
            if (U_FAILURE(status)) result.back().reset();
        }
        return result;
    }();
    return compiled;
}

bool found(const icu::RegexPattern* pattern, const icu::UnicodeString& text) {
    if (!pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    // Any matcher or search error counts as no match and applies no penalty.
    if (U_FAILURE(status)) return false;
    bool result = matcher->find(status);
    return U_SUCCESS(status) && result;
}

// Pieces between hyphens, underscores, full stops and spaces, empty ones dropped.
std::vector<std::string> passphrasePieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        // These are ASCII bytes, which never occur inside a multi-byte UTF-8 sequence. "a--b"
        // yields two pieces.
        if (c == '-' || c == '_' || c == '.' || c == ' ') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

}  // namespace

PasswordStrength PasswordStrength::evaluate(std::string_view password) {
    // An empty password gets the defaults: 0 bits, veryWeak, score 0.
    if (password.empty()) return PasswordStrength{};
    std::vector<std::string> characters = Unicode::graphemes(password);
    // For example, "abc123" has 6 characters and a pool of 36 (lower plus numeric), giving 6 *
    // 5.17 ≈ 31 bits.
    double bits = static_cast<double>(characters.size()) * std::log2(poolSize(characters));

    std::string lowered = Unicode::lower(password);
    // The caps only lower the figure and run before the pattern factors, so "abc123" is capped to
    // 8 and then the word-then-digits pattern makes it 4.8, veryWeak. Likewise, "aaaaaaaa" goes
    // from about 37.6 to 10 and then to 8 through the repeat pattern.
    if (CommonPasswords::set().count(lowered) && bits > 8) bits = 8;
    if (bits > 10 && distinctCount(characters) < 3) bits = 10;

    icu::UnicodeString text = icu::UnicodeString::fromUTF8(lowered);
    const auto& compiled = compiledPatterns();
    for (std::size_t i = 0; i < compiled.size(); ++i)
        if (found(compiled[i].get(), text)) bits *= patterns[i].factor;

    std::vector<std::string> pieces = passphrasePieces(lowered);
    bool allLong = std::all_of(pieces.begin(), pieces.end(),
                               [](const std::string& p) { return Unicode::graphemeCount(p) > 2; });
    // This runs after the penalties and can undo them. Four long pieces guarantee at least 50
    // bits, which is fair.
    if (pieces.size() >= 3 && allLong)
        bits = std::max(bits, static_cast<double>(pieces.size()) * 12.5);

    const Band& band = bandFor(bits);
    return PasswordStrength{bits, band.level, band.score};
}

std::string_view rawValue(PasswordStrength::Level level) {
    return EnumTable::raw(levelNames, level);
}

// It hashes the same three fields that the defaulted == compares, so equal values hash equally.
std::size_t std::hash<PasswordStrength>::operator()(const PasswordStrength& s) const noexcept {
    std::size_t seed = 0;
    HashCombine::add(seed, s.bits);
    HashCombine::add(seed, static_cast<int>(s.level));
    HashCombine::add(seed, s.score);
    return seed;
}
