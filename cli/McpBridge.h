#pragma once
// `psr mcp`: Model Context Protocol over standard input and output, bridged
// message by message to the app's POST /mcp endpoint.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/common/Json.h"

namespace McpBridge {
// Reads newline-delimited JSON-RPC objects from `input` until it ends and
// writes one reply line per request to `output`, each written at once.
// Blank lines, non-JSON lines and JSON that is not an object are dropped;
// notifications (no "id") are forwarded but get no reply. The token file is
// read afresh for every message.
void run(std::FILE* input, std::FILE* output);

// The bridge's own JSON-RPC error reply when the app gives no usable answer
// (`status` 0 means the app was not reached).
Json errorReply(const Json& id, int status, std::string_view body);
}  // namespace McpBridge
