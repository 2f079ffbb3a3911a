#include "core/generators/TOTP.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <utility>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/EnumTable.h"
#include "core/common/PercentDecoding.h"
#include "core/common/Unicode.h"
#include "core/crypto/VaultCrypto.h"
#include "core/generators/HashCombine.h"

namespace {

constexpr EnumTable::Entry<TOTP::Algorithm> algorithmNames[] = {
    {TOTP::Algorithm::sha1, "SHA1"},
    {TOTP::Algorithm::sha256, "SHA256"},
    {TOTP::Algorithm::sha512, "SHA512"},
};
static_assert(EnumTable::inCaseOrder(algorithmNames));

constexpr std::string_view scheme = "otpauth://";

// Beyond 18 digits, 10^digits no longer fits a signed 64-bit modulus.
bool usable(std::int64_t digits, std::int64_t period) {
    return period >= 1 && digits >= 0 && digits <= 18;
}

// A '%' without two hex digits after it stands for itself, as browsers read
// it. nullopt when the decoded bytes are not UTF-8.
std::optional<std::string> percentDecode(std::string_view text) {
    return PercentDecoding::decode(text, PercentDecoding::Stray::literal);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// Decimal with an optional sign and nothing else; nullopt when it is not one
// or does not fit.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::string_view magnitude = text;
    if (!magnitude.empty() && magnitude.front() == '-') magnitude.remove_prefix(1);
    if (magnitude.empty()) return std::nullopt;
    for (char c : magnitude)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The query's items by lower-cased name. Values are percent-decoded and keep
// their case; an item without "=" has the empty value. When a name repeats,
// the first occurrence wins, so a parameter tacked on at the end of a URI
// cannot override what came before it.
std::map<std::string, std::string> queryTable(std::string_view query) {
    std::map<std::string, std::string> table;
    for (std::string_view item : split(query, '&')) {
        std::size_t equals = item.find('=');
        std::string_view rawName = item.substr(0, equals);
        std::string_view rawValue =
            equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        std::string name = Unicode::lower(percentDecode(rawName).value_or(std::string(rawName)));
        table.emplace(std::move(name), percentDecode(rawValue).value_or(std::string(rawValue)));
    }
    return table;
}

// The last colon-separated piece of the label (the path without its slashes).
std::optional<std::string> accountFromPath(std::string_view path) {
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::string label = percentDecode(path).value_or("");
    std::optional<std::string> last;
    for (std::string_view piece : split(label, ':'))
        if (!piece.empty()) last = std::string(piece);
    return last;
}

std::optional<TOTP> fromURI(std::string_view uri) {
    // Characters a strict parser would want escaped (a space in the label)
    // are read as they stand, so every text with the scheme parses.
    std::string_view rest = uri.substr(scheme.size());
    rest = rest.substr(0, rest.find('#'));
    std::size_t question = rest.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = rest.substr(question + 1);
    std::string_view hierarchy = rest.substr(0, question);
    std::size_t slash = hierarchy.find('/');  // the type segment before it is not examined
    std::string_view path =
        slash == std::string_view::npos ? std::string_view() : hierarchy.substr(slash);

    auto table = queryTable(query);
    auto secret = table.find("secret");
    if (secret == table.end()) return std::nullopt;

    TOTP totp;
    totp.secret = VaultCrypto::base32Decode(secret->second);
    if (auto it = table.find("digits"); it != table.end())
        totp.digits = decimal(it->second).value_or(totp.digits);
    if (auto it = table.find("period"); it != table.end())
        totp.period = decimal(it->second).value_or(totp.period);
    if (auto it = table.find("algorithm"); it != table.end())
        totp.algorithm =
            totpAlgorithmFromRawValue(Unicode::upper(it->second)).value_or(TOTP::Algorithm::sha1);
    if (auto it = table.find("issuer"); it != table.end()) totp.issuer = it->second;
    totp.account = accountFromPath(path);
    return totp;
}

std::int64_t secondsSince1970(Date at) {
    return std::max<std::int64_t>(unixSeconds(at), 0);
}

const EVP_MD* digest(TOTP::Algorithm algorithm) {
    switch (algorithm) {
        case TOTP::Algorithm::sha256:
            return EVP_sha256();
        case TOTP::Algorithm::sha512:
            return EVP_sha512();
        case TOTP::Algorithm::sha1:
            break;
    }
    return EVP_sha1();
}

}  // namespace

std::optional<TOTP> TOTP::parse(std::string_view text) {
    std::string trimmed = Unicode::trim(text);
    if (trimmed.empty()) return std::nullopt;
    std::optional<TOTP> totp;
    if (AsciiText::startsWithIgnoringCase(trimmed, scheme)) {
        totp = fromURI(trimmed);
    } else {
        totp.emplace();
        totp->secret = VaultCrypto::base32Decode(trimmed);  // spaces are skipped with the rest
    }
    if (!totp || totp->secret.empty() || !usable(totp->digits, totp->period)) return std::nullopt;
    return totp;
}

std::string TOTP::code(Date at) const {
    if (!usable(digits, period)) return "";
    auto counter = static_cast<std::uint64_t>(secondsSince1970(at) / period);
    unsigned char message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xFF);
        counter >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (!HMAC(digest(algorithm), secret.data(), static_cast<int>(secret.size()), message,
              sizeof message, mac, &macLength))
        return "";

    // Dynamic truncation of RFC 4226.
    unsigned offset = mac[macLength - 1] & 0x0F;
    std::uint32_t value = (std::uint32_t(mac[offset] & 0x7F) << 24) |
                          (std::uint32_t(mac[offset + 1]) << 16) |
                          (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    std::int64_t modulus = 1;
    for (std::int64_t i = 0; i < digits; ++i)
        modulus *= 10;
    std::string text = std::to_string(static_cast<std::int64_t>(value) % modulus);
    if (static_cast<std::int64_t>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

std::int64_t TOTP::secondsRemaining(Date at) const {
    if (!usable(digits, period)) return 0;
    return period - secondsSince1970(at) % period;
}

std::string_view rawValue(TOTP::Algorithm algorithm) {
    return EnumTable::raw(algorithmNames, algorithm);
}

std::optional<TOTP::Algorithm> totpAlgorithmFromRawValue(std::string_view raw) {
    return EnumTable::fromRaw(algorithmNames, raw);
}

std::size_t std::hash<TOTP>::operator()(const TOTP& totp) const noexcept {
    std::size_t seed = 0;
    HashCombine::add(seed, totp.secret);
    HashCombine::add(seed, totp.digits);
    HashCombine::add(seed, totp.period);
    HashCombine::add(seed, static_cast<int>(totp.algorithm));
    HashCombine::add(seed, totp.issuer);
    HashCombine::add(seed, totp.account);
    return seed;
}
