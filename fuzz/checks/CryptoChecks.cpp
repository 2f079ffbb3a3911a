// Base-32, base-64 and Secret Key text.
#include <string>

#include "core/common/AsciiText.h"
#include "core/crypto/VaultCrypto.h"
#include "core/crypto/VaultError.h"
#include "fuzz/checks/FuzzChecks.h"

namespace FuzzChecks {

namespace {

bool inBase32Alphabet(std::string_view text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567") == std::string_view::npos;
}

// The text form of a Secret Key, as newSecretKey() writes one.
std::string canonicalKeyText(std::string_view bytes) {
    std::string letters = VaultCrypto::base32Encode(bytes);
    std::string text = "PS";
    for (std::size_t i = 0; i < letters.size(); i += 4)
        text += "-" + letters.substr(i, 4);
    return text;
}

}  // namespace

void base32(std::string_view input) {
    // Decoding never fails, and what it gives survives a trip through the encoder.
    std::string decoded = VaultCrypto::base32Decode(input);
    std::string encoded = VaultCrypto::base32Encode(decoded);
    require(encoded.size() == (decoded.size() * 8 + 4) / 5, "base32Encode: wrong length");
    require(inBase32Alphabet(encoded), "base32Encode: character outside the alphabet");
    require(VaultCrypto::base32Decode(encoded) == decoded, "base32: round trip of decoded bytes");

    // The raw input as bytes, both ways.
    encoded = VaultCrypto::base32Encode(input);
    require(VaultCrypto::base32Decode(encoded) == input, "base32: round trip of input bytes");
    std::string base64 = VaultCrypto::base64Encode(input);
    require(base64.size() == (input.size() + 2) / 3 * 4, "base64Encode: wrong length");
    require(VaultCrypto::base64Decode(base64) == std::optional<std::string>(input),
            "base64: round trip of input bytes");

    // Strict base-64 decoding either refuses the text or gives bytes that
    // encode to the same four-character groups.
    if (auto bytes = VaultCrypto::base64Decode(input)) {
        require(input.size() % 4 == 0, "base64Decode: accepted a length not a multiple of 4");
        require(bytes->size() <= input.size() / 4 * 3, "base64Decode: too many bytes");
        require(VaultCrypto::base64Decode(VaultCrypto::base64Encode(*bytes)) == bytes,
                "base64: round trip of decoded bytes");
    }
}

void secretKey(std::string_view input) {
    std::string bytes;
    try {
        bytes = VaultCrypto::secretKeyBytes(input);
    } catch (const VaultError& e) {
        require(e.kind() == VaultError::Kind::badSecretKey, "secretKeyBytes: wrong error kind");
        return;
    }
    require(bytes.size() == VaultCrypto::secretKeySize, "secretKeyBytes: not 20 bytes");
    // The same key in its canonical form, and typed in lower case without the
    // prefix, names the same bytes.
    std::string text = canonicalKeyText(bytes);
    require(text.size() == 42, "secret key text: not 42 characters");
    require(VaultCrypto::secretKeyBytes(text) == bytes, "secret key: canonical form differs");
    std::string lower = AsciiText::lower(text.substr(3));
    if (!lower.starts_with("ps"))
        require(VaultCrypto::secretKeyBytes(lower) == bytes, "secret key: lower case differs");
}

}  // namespace FuzzChecks
