#pragma once
// Stateless cryptography shared by every secret-handling part: random bytes,
// base-32 and base-64 text, the Secret Key, the two-secret key derivation,
// AES-256-GCM sealing, hex digests, bearer tokens and a timing-safe compare.
// Byte strings are carried in std::string. Every function is thread-safe.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/KDFParams.h"
#include "core/crypto/SealedBoxData.h"

namespace VaultCrypto {

// The PBKDF2 iteration count of new vaults.
inline constexpr std::uint32_t defaultIterations = 650000;
// Sizes of a symmetric key, a Secret Key, a GCM nonce and a GCM tag.
inline constexpr std::size_t keySize = 32;
inline constexpr std::size_t secretKeySize = 20;
inline constexpr std::size_t nonceSize = 12;
inline constexpr std::size_t tagSize = 16;

// The range of PBKDF2 iteration counts (an unsigned 32-bit round count).
inline constexpr std::int64_t minIterations = 1;
inline constexpr std::int64_t maxIterations = 4294967295LL;
// Throws VaultError::crypto with a message naming the range when `iterations`
// is outside it.
void checkIterations(std::int64_t iterations);

// `count` bytes from the system's secure random source.
std::string randomBytes(std::size_t count);

// Base-32 (RFC 4648 alphabet), most significant bit first, never padded.
std::string base32Encode(std::string_view bytes);
// Case-insensitive; characters outside the alphabet ("-", " ", "=", 0, 1, 8,
// 9, …) are skipped and trailing bits that do not fill a byte are dropped.
// Never fails; the result may be empty.
std::string base32Decode(std::string_view text);

// Standard base-64 with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);
// Strict: nullopt for any character outside the alphabet, wrong padding or a
// length that is not a multiple of four.
std::optional<std::string> base64Decode(std::string_view text);

// A new Secret Key "PS-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX" of 20 random bytes.
std::string newSecretKey();
// The 20 bytes of a Secret Key text. Surrounding white space, case, grouping
// and the "PS-" prefix do not matter; a text beginning with "PS" loses
// everything up to its first "-". Throws VaultError::badSecretKey when the
// rest does not decode to exactly 20 bytes.
std::string secretKeyBytes(std::string_view text);

// PBKDF2-HMAC-SHA-256 over the NFKC-normalised UTF-8 password, 32 bytes.
// Throws VaultError::crypto (see checkIterations) for a count out of range, or when
// the primitive fails.
std::string pbkdf2(std::string_view password, std::string_view salt, std::int64_t iterations);

// HKDF-SHA-256 (RFC 5869) of `length` bytes.
std::string hkdfSha256(std::string_view keyMaterial, std::string_view salt, std::string_view info,
                       std::size_t length);

// The key-encryption key: HKDF-SHA-256 over pbkdf2(password) followed by the
// Secret Key's bytes, salted with the `vaultId` text exactly as stored and
// with the info "palisor kek v1". Checks in this order: the salt must be
// base-64 (VaultError::badFormat("salt")), the iteration count in range
// (VaultError::crypto), then after stretching the Secret Key
// (VaultError::badSecretKey).
std::string deriveKEK(std::string_view password, std::string_view secretKey, const KDFParams& kdf,
                      std::string_view vaultId);

// AES-256-GCM with a fresh 12-byte nonce and `aad` as associated data.
// `key` must be 32 bytes (VaultError::crypto otherwise).
SealedBoxData seal(std::string_view plaintext, std::string_view key, std::string_view aad);
// The plaintext of a sealed blob. Throws VaultError::badFormat("ciphertext")
// when iv or ct is not base-64 or ct is shorter than a tag, and
// VaultError::wrongPassword when authentication fails (wrong key, altered
// blob, different `aad`). Nonces of any non-zero length are accepted.
std::string open(const SealedBoxData& box, std::string_view key, std::string_view aad);

// SHA-1 as 40 upper-case hex digits; SHA-256 as 64 lower-case hex digits.
std::string sha1Hex(std::string_view text);
std::string sha256Hex(std::string_view text);

// 32 random bytes as unpadded base64url: 43 characters of [A-Za-z0-9_-].
std::string randomToken();

// Byte equality whose time depends only on the lengths.
bool constantTimeEqual(std::string_view a, std::string_view b);

// Frees what the crypto library keeps for the calling thread (its error queue
// and random generators). A detached thread calls it before handing over its
// last result, after which the process may exit while the thread winds down.
void releaseThreadState();

}  // namespace VaultCrypto
