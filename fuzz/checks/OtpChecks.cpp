// One-time password settings: otpauth:// URIs and bare base-32 secrets.
#include <algorithm>
#include <cctype>

#include "core/generators/TOTP.h"
#include "fuzz/checks/FuzzChecks.h"

namespace FuzzChecks {

void otpauth(std::string_view input) {
    std::optional<TOTP> totp = TOTP::parse(input);
    if (!totp) return;
    require(!totp->secret.empty(), "TOTP::parse: empty secret");
    require(totp->period >= 1, "TOTP::parse: period below 1");
    require(totp->digits >= 0 && totp->digits <= 18, "TOTP::parse: digits out of range");

    // Before 1970, the epoch, a step's last second, RFC 6238's instants and
    // the last second of the year 9999.
    for (std::int64_t t :
         {-86400LL, 0LL, 59LL, 1111111109LL, 2000000000LL, 20000000000LL, 253402300799LL}) {
        Date at = fromUnixSeconds(t);
        std::string code = totp->code(at);
        // Zero digits still print the value 0 ("%00d").
        require(code.size() == std::size_t(std::max<std::int64_t>(totp->digits, 1)),
                "TOTP::code: wrong number of digits");
        require(std::all_of(code.begin(), code.end(),
                            [](unsigned char c) { return std::isdigit(c) != 0; }),
                "TOTP::code: not decimal digits");
        std::int64_t remaining = totp->secondsRemaining(at);
        require(remaining >= 1 && remaining <= totp->period,
                "TOTP::secondsRemaining: outside 1 ... period");
    }
}

}  // namespace FuzzChecks
