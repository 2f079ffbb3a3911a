#pragma once
// `psr mcp`: Model Context Protocol over standard input and output, bridged
// message by message to the app's POST /mcp endpoint.
#include <optional>
#include <string>
#include <string_view>

#include "cli/HttpClient.h"
#include "cli/Session.h"
#include "core/common/Json.h"

namespace McpBridge {
// Reads newline-delimited JSON-RPC objects from the session's standard input
// until it ends and writes one reply line per request to its standard output,
// each written at once. Blank lines, non-JSON lines and JSON that is not an
// object are dropped; notifications (no "id") are forwarded but get no reply.
// The token file is read afresh for every message. Returns 0 at the end of
// the input, or the errno of a reply that could not be written.
int run(Session& session);

// One message read from standard input.
struct Message {
    std::string text;  // the body sent to the app: valid UTF-8
    Json json;         // that text parsed: always an object
};

// The message on one line of input as read (with or without its ending "\n"
// or "\r\n", which is removed). Bytes that are not UTF-8 read as U+FFFD.
// Nothing for a blank line (only spaces and tabs), a line that is not JSON,
// JSON nested deeper than JsonText::maxDepth, or JSON that is not an object.
std::optional<Message> readMessage(std::string_view line);

// The line to write for `message` once the app has answered with `result`,
// without its "\n"; nothing for a notification (no "id"). The app's reply is
// copied when its status is 200 and its body is non-empty UTF-8, with any
// line breaks in it written as spaces so that it stays on one line (in JSON
// they can only be white space between tokens); anything else gets
// errorReply. The line is always one line of valid UTF-8.
std::optional<std::string> replyLine(const Json& message, const HttpClient::Result& result);

// The bridge's own JSON-RPC error reply when the app gives no usable answer
// (`status` 0 means the app was not reached).
Json errorReply(const Json& id, int status, std::string_view body);
}  // namespace McpBridge
