#include "core/exchange/Sharing.h"

#include <algorithm>

#include "core/common/LocaleFormat.h"
#include "core/crypto/VaultCrypto.h"
#include "core/crypto/VaultError.h"
#include "core/exchange/SharedItemFile.h"
#include "core/generators/PasswordGenerator.h"

namespace Sharing {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

// The expiry is part of the associated data, so that it cannot be edited,
// added or removed without the box failing to open.
std::string associatedData(const std::optional<Date>& expiresAt) {
    std::string aad = "palisor share";
    if (expiresAt) aad += IsoDate::format(*expiresAt);
    return aad;
}

// now + days × 86400 s in whole seconds (as the file writes it), kept within
// the dates the file can write. Days are first bounded so that the product
// cannot overflow yet still reaches either end from any start.
Date expiryAfter(Date now, std::int64_t days) {
    constexpr std::int64_t first = IsoDate::earliest.time_since_epoch().count() / 1'000'000;
    constexpr std::int64_t last = IsoDate::latest.time_since_epoch().count() / 1'000'000;
    constexpr std::int64_t maxDays = (last - first) / secondsPerDay + 1;
    const std::int64_t offset = std::clamp(days, -maxDays, maxDays) * secondsPerDay;
    return fromUnixSeconds(std::clamp(unixSeconds(now) + offset, first, last));
}

}  // namespace

std::string makePassphrase() {
    GeneratorOptions options;
    options.mode = GeneratorOptions::Mode::memorable;
    options.words = 4;
    options.separator = "-";
    options.capitalize = false;
    options.digits = false;
    options.symbols = true;
    options.length = 20;
    options.pinLength = 6;
    return PasswordGenerator::generate(options);
}

std::string seal(const Item& item, std::string_view passphrase,
                 std::optional<std::int64_t> expiresInDays, const Clock& clock,
                 std::int64_t iterations) {
    Item shared = item;
    shared.history.clear();
    shared.agentAccess = false;

    SharedItemFile file;
    const std::string salt = VaultCrypto::randomBytes(saltSize);
    file.kdf.iterations = iterations;
    file.kdf.salt = VaultCrypto::base64Encode(salt);
    const std::string key = VaultCrypto::pbkdf2(passphrase, salt, iterations);
    if (expiresInDays) file.expiresAt = expiryAfter(clock.now(), *expiresInDays);
    file.box =
        VaultCrypto::seal(JsonText::compact(shared.toJson()), key, associatedData(file.expiresAt));
    return JsonText::compact(file.toJson());
}

Item open(std::string_view bytes, std::string_view passphrase, const Clock& clock) {
    const SharedItemFile file = SharedItemFile::fromJson(JsonText::parse(bytes));
    const Date now = clock.now();
    if (file.expiresAt && *file.expiresAt < now)
        throw VaultError::io("This share expired on " + LocaleFormat::mediumDate(*file.expiresAt) +
                             ".");

    const auto salt = VaultCrypto::base64Decode(file.kdf.salt);
    if (!salt) throw VaultError::badFormat("salt");
    // Refused as a fault of the file rather than of the key derivation.
    if (file.kdf.iterations < VaultCrypto::minIterations ||
        file.kdf.iterations > VaultCrypto::maxIterations)
        throw VaultError::badFormat("iterations");

    const std::string key = VaultCrypto::pbkdf2(passphrase, *salt, file.kdf.iterations);
    const std::string plaintext = VaultCrypto::open(file.box, key, associatedData(file.expiresAt));
    return Item::fromJson(JsonText::parse(plaintext), now);
}

}  // namespace Sharing
