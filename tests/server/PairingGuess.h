#pragma once
// Requests that try a pairing code, for the tests of guessing.
#include <string>

#include "core/common/Json.h"
#include "core/server/PairingGuard.h"
#include "tests/server/ServerHarness.h"

namespace servertest {

inline const std::string wrongCodeMessage =
    "Wrong pairing code. Open Palisor \u2192 Settings \u2192 Browser & Agents for the current "
    "code.";

// POST /v1/pair for a command-line client with that code.
inline std::string codeAttempt(const std::string& code) {
    return rawRequest("POST", "/v1/pair", Json{{"kind", "cli"}, {"code", code}}.dump());
}

}  // namespace servertest
