#pragma once
// MCP over HTTP at POST /mcp: one JSON-RPC 2.0 message per request, one reply
// per response, no batches and no session. Every tool sees only the items the
// user marked for agent access, whatever kind of client calls.
#include <string>
#include <utility>

#include "core/common/Json.h"
#include "core/server/APIClient.h"
#include "core/server/HTTPRequest.h"
#include "core/server/HTTPResponse.h"
#include "core/server/ServerContext.h"

class MCPEndpoint {
  public:
    // Search results a tool answers at most.
    static constexpr std::size_t maxSearchResults = 50;

    explicit MCPEndpoint(const ServerContext& context) : context_(context) {}

    // 400 {"error": "Bad JSON"} for a body that is not a JSON object; 202
    // with no body for a notification (no "id"); otherwise 200 with a
    // JSON-RPC result or a -32601 error. The vault may be locked.
    HTTPResponse handle(const HTTPRequest& request, const APIClient& client) const;

    // Runs one tool: its text and whether it is an error. While the vault is
    // locked every name answers the locked text (and the host is asked to
    // unlock).
    std::pair<std::string, bool> callTool(const std::string& name, const Json& arguments,
                                          const APIClient& client) const;

    static HTTPResponse ok(const Json& result, const Json& id);
    static HTTPResponse fail(int code, const std::string& message, const Json& id);

  private:
    const ServerContext& context_;
};
