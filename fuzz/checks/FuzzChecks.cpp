/*
 * Turns a broken promise into a thrown Violation and lists every check under the name that its
 * corpus directory and fuzzer share.
 */
#include "fuzz/checks/FuzzChecks.h"

#include <string>

namespace FuzzChecks {

void require(bool ok, std::string_view what) {
    if (!ok) throw Violation(std::string(what));
}

std::span<const Target> targets() {
    static const Target all[] = {
        {"base32", base32},
        {"secret_key", secretKey},
        {"otpauth", otpauth},
        {"csv", csv},
        {"reference", reference},
        {"share_file", shareFile},
        {"vault_file", vaultFile},
        {"vault_payload", vaultPayload},
        {"http_request", httpRequest},
        {"json_body", jsonBody},
        {"mcp_message", mcpMessage},
        {"clients_file", clientsFile},
        {"mcp_bridge", mcpBridge},
        {"http_reply", httpReply},
    };
    // The array is static, so the returned span stays valid after the call and the table is built
    // only once.
    return all;
}

}  // namespace FuzzChecks
