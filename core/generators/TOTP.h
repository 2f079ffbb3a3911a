#pragma once
// Time-based one-time codes (RFC 6238 over RFC 4226 HOTP) from an item's
// one-time password text: an otpauth:// URI or a bare base-32 secret.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Date.h"

struct TOTP {
    enum class Algorithm { sha1, sha256, sha512 };

    std::string secret;  // the shared key's bytes; never empty after parse
    std::int64_t digits = 6;
    std::int64_t period = 30;  // seconds per step
    Algorithm algorithm = Algorithm::sha1;
    std::optional<std::string> issuer;   // the issuer parameter
    std::optional<std::string> account;  // the last colon-separated piece of the label

    // Parses an otpauth:// URI (parameter names in any case) or a bare base-32
    // secret. nullopt when the text yields no usable generator: no secret, a
    // secret that decodes to no bytes, a period below 1 or digits outside
    // 0...18. Never throws. When a parameter name repeats, the first
    // occurrence wins.
    static std::optional<TOTP> parse(std::string_view text);

    // The code valid at `at`, `digits` decimal digits with leading zeros.
    // Instants before 1970 count as 1970. A hand-built generator that parse
    // would have refused (period < 1, digits outside 0...18) gives "".
    std::string code(Date at) const;
    // Seconds until the code changes: `period` right at a step boundary, 1 in
    // a step's last second. 0 for a generator that gives no code.
    std::int64_t secondsRemaining(Date at) const;

    bool operator==(const TOTP&) const = default;
};

// "SHA1", "SHA256", "SHA512".
std::string_view rawValue(TOTP::Algorithm algorithm);
// The algorithm with exactly that raw value (case-sensitive), or nullopt.
std::optional<TOTP::Algorithm> totpAlgorithmFromRawValue(std::string_view raw);

template <>
struct std::hash<TOTP> {
    std::size_t operator()(const TOTP& totp) const noexcept;
};
