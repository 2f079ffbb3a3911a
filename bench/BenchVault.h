#pragma once
// Vault contents shaped like a real user's, for the benchmarks: mostly logins
// with a user name, a password, one or two addresses and sometimes a one-time
// password secret, then notes, cards, identities, keys and servers; some
// items with notes, tags, history, a last use or a place in the trash, and a
// few titles outside ASCII. The same seed gives the same texts (ids differ).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/vault/VaultPayload.h"

namespace BenchVault {

VaultPayload payload(std::size_t itemCount, std::uint32_t seed = 1);

// The fixed credentials of benchmark vaults.
inline const std::string password = "correct horse battery staple";
inline const std::string secretKey = "PS-ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567";

// A fresh directory under the system's temporary directory; removeTree
// deletes it and everything in it.
std::string makeTemporaryDirectory();
void removeTree(const std::string& path);

}  // namespace BenchVault
