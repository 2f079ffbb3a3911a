// psr mcp: JSON-RPC lines forwarded to POST /mcp, replies one per line.
#include <gtest/gtest.h>

#include <fstream>

#include "PsrHarness.h"
#include "core/common/Json.h"

namespace {

// The server's answer to initialize; psr must copy it to its output unchanged, key order included.
const std::string initializeReply =
    R"({"id":1,"jsonrpc":"2.0","result":{"protocolVersion":"2024-11-05","serverInfo":{"name":"Palisor"}}})";

// The line psr writes for a failed request: the request's id, code -32000 and the message.
Json errorLine(const Json& id, const std::string& message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", message}}}};
}

// Splits the output at newlines and parses each line as JSON; any text after the last newline
// fails the test, since every reply must end with one.
std::vector<Json> lines(const std::string& out) {
    std::vector<Json> result;
    std::size_t start = 0;
    for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
        result.push_back(JsonText::parse(out.substr(start, end - start)));
        start = end + 1;
    }
    EXPECT_EQ(start, out.size()) << "output does not end with a newline";
    return result;
}

}  // namespace

TEST(McpBridge, ForwardsEachObjectAndCopiesReplies) {
    TempHome home;
    home.writeToken("tok\n");
    // The reply depends on the method: 500 with an error, 200 with an empty body, or 423 with an
    // empty body. Anything else, the notification included, gets 202 with an empty body.
    ScriptedServer server([](const Received& request) {
        Json message = JsonText::parse(request.body);
        std::string method = message.value("method", "");
        if (method == "initialize") return json(200, initializeReply);
        if (method == "boom") return json(500, R"({"error":"boom"})");
        if (method == "empty") return json(200, "");
        if (method == "locked") return json(423, "");
        return json(202, "");
    });
    std::string initialize = R"({"jsonrpc": "2.0", "id": 1, "method": "initialize"})";
    // The input mixes objects to forward with lines to skip: a blank line, a whitespace-only line,
    // invalid JSON, an array batch and a bare number. The boom line ends in CRLF and the last line
    // has no newline, yet both are still forwarded.
    PsrResult result =
        runPsr(home, {"mcp"},
               PsrOptions::withInput(initialize + "\n" +
                                     R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                     "\n"
                                     "\n   \t\n"
                                     "not json\n"
                                     R"([{"jsonrpc":"2.0","id":9,"method":"initialize"}])"
                                     "\n"
                                     "42\n"
                                     R"({"jsonrpc":"2.0","id":"abc","method":"boom"})"
                                     "\r\n"
                                     R"({"jsonrpc":"2.0","id":null,"method":"empty"})"
                                     "\n"
                                     R"({"jsonrpc":"2.0","id":3,"method":"locked"})"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The server's reply is copied byte for byte on its own line.
    ASSERT_TRUE(result.out.starts_with(initializeReply + "\n"));
    std::vector<Json> replies = lines(result.out);
    // Four replies: the copied initialize answer and one error line for each failed request; the
    // 202 to the notification produces no line.
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[1], errorLine("abc", "Palisor error 500: boom"));
    // An empty 200 body is reported as an error, and the null id is echoed as null.
    EXPECT_EQ(replies[2], errorLine(nullptr, "Palisor error 200: "));
    EXPECT_EQ(replies[3], errorLine(3, "Palisor error 423: "));

    // Every object went out, the notification included, as it was read; the
    // rest were dropped without a request.
    auto requests = server.received();
    // Five requests: the four with ids plus the notification; the skipped lines made none. Bodies
    // go out as read, with spacing kept and the trailing CR removed.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].body, initialize);
    EXPECT_EQ(JsonText::parse(requests[1].body)["method"], "notifications/initialized");
    EXPECT_EQ(requests[2].body, R"({"jsonrpc":"2.0","id":"abc","method":"boom"})");
    for (const Received& request : requests)
        expectSent(request, "POST", "/mcp", "tok");
}

// The token is read for every message: removing it, or pairing meanwhile,
// takes effect at the next message.
TEST(McpBridge, RereadsTheTokenAndReportsNotPaired) {
    TempHome home;
    // The handler writes the token while serving the first request, after psr found no token file.
    // That request therefore carries an empty bearer and gets 401, while the second, read afresh,
    // carries "fresh".
    ScriptedServer server([&](const Received& request) {
        Json message = JsonText::parse(request.body);
        if (message["id"] == 1) home.writeToken("fresh");
        if (request.header("authorization") != "Bearer fresh")
            return json(401, R"({"error":"Not paired. Pair this client first."})");
        return json(200, R"({"id":2,"jsonrpc":"2.0","result":{}})");
    });
    PsrResult result = runPsr(home, {"mcp"},
                              PsrOptions::withInput(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                                    "\n"
                                                    R"({"jsonrpc":"2.0","id":2,"method":"ping"})"
                                                    "\n"));
    EXPECT_EQ(result.status, 0);
    std::vector<Json> replies = lines(result.out);
    ASSERT_EQ(replies.size(), 2u);
    // A 401 becomes a not-paired error line that tells the agent how to pair, and the bridge keeps
    // running.
    EXPECT_EQ(replies[0],
              errorLine(1, "The psr CLI is not paired. Ask the user to run `psr pair <code>`."));
    EXPECT_EQ(replies[1]["result"], Json::object());
    auto requests = server.received();
    ASSERT_EQ(requests.size(), 2u);
    // With no token file, psr still sends an Authorization header, with an empty bearer value.
    EXPECT_NE(requests[0].raw.find("\r\nAuthorization: Bearer \r\n"), std::string::npos);
}

TEST(McpBridge, AppNotRunningIsAReplyNotAnExit) {
    TempHome home;
    home.writeToken("tok");
    // No server is alive, so runPsr uses the refusing port. Each request with an id gets a
    // not-running error line and the notification gets none, with exit 0 and nothing on stderr.
    PsrResult result =
        runPsr(home, {"mcp"},
               PsrOptions::withInput(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"
                                     "\n"
                                     R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                     "\n"
                                     R"({"jsonrpc":"2.0","id":"x","method":"tools/list"})"
                                     "\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<Json> replies = lines(result.out);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], errorLine(7, "Palisor app is not running. Ask the user to open it."));
    EXPECT_EQ(replies[1], errorLine("x", "Palisor app is not running. Ask the user to open it."));
}
