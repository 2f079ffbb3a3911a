#pragma once
// One item handed to another person as a self-contained encrypted file. The
// key is PBKDF2 over a passphrase alone: no vault, master password or Secret
// Key is needed to open it. An optional expiry is bound to the ciphertext, so
// editing or removing it makes the file fail to open. Stateless; both seal
// and open stretch the key for a noticeable time, so keep them off
// interactive threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Clock.h"
#include "core/model/Item.h"

namespace Sharing {

// PBKDF2 rounds and salt bytes of every share written.
inline constexpr std::int64_t kdfIterations = 200000;
inline constexpr std::size_t saltSize = 16;

// Four lower-case list words joined by "-", from the password generator.
std::string makePassphrase();

// The bytes of a share file (compact JSON, sorted keys) holding a copy of the
// item with its history emptied and agent access off. `expiresInDays`, when
// given, sets the expiry to that many times 86400 seconds after clock.now()
// (zero or negative: at or before now; clamped to the years 0001 to 9999
// that the file can write). `iterations` is for tests that cannot afford the real count.
// Throws VaultError::crypto when the key derivation fails.
std::string seal(const Item& item, std::string_view passphrase,
                 std::optional<std::int64_t> expiresInDays, const Clock& clock = Clock::system(),
                 std::int64_t iterations = kdfIterations);

// The item in a share file, with the sender's id and vaultId. Checks, in order:
//  - not JSON, or a required key missing or of the wrong type: the JSON
//    decoder's nlohmann::json::exception;
//  - expiresAt earlier than clock.now(): VaultError::io "This share expired
//    on <medium date in the user's locale>.", before any key derivation;
//  - kdf.salt not base-64: VaultError::badFormat("salt");
//  - kdf.iterations outside 1 … 4294967295: VaultError::badFormat("iterations");
//  - box not base-64 or too short: VaultError::badFormat("ciphertext");
//  - wrong passphrase, or box or expiry altered: VaultError::wrongPassword;
//  - the plaintext not an item: the JSON decoder's exception.
Item open(std::string_view bytes, std::string_view passphrase,
          const Clock& clock = Clock::system());

}  // namespace Sharing
