// Web pages must not reach the local API: not from an ordinary origin with
// any method, not through a preflight, and not by DNS rebinding (a page on a
// name of its own that resolves to 127.0.0.1). Every request here carries a
// valid token and would change something if it got through, so the tests also
// check that nothing changed.
#include <gtest/gtest.h>

#include "tests/server/ServerHarness.h"

using servertest::Reply;
using servertest::ServerHarness;

namespace {

class WebGate : public testing::Test {
  protected:
    void SetUp() override {
        token = h.pair("cli");
        itemId = h.addLogin("Mail", true, {{"password", "hunter2"}});
        itemsBefore = h.store().payload().items;
    }

    // A raw request with a valid token and a body that creates or changes
    // something; `lines` are the Host, Origin and other header lines.
    Reply attempt(const std::string& method, const std::string& target, const std::string& lines) {
        const std::string body =
            R"({"title":"Planted","password":"x","name":"page","kind":"cli","code":"000000",)"
            R"("jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"create_login"}})";
        return h.send(method + " " + target + " HTTP/1.1\r\n" + lines + "Authorization: Bearer " +
                      token + "\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    void expectNothingChanged() {
        EXPECT_EQ(h.store().payload().items, itemsBefore);
        EXPECT_TRUE(h.host->pairingRequests.empty());
        EXPECT_TRUE(h.host->activity.empty());
        EXPECT_EQ(h.server->registry().clients().size(), 1u);
    }

    ServerHarness h;
    std::string token;
    std::string itemId;
    std::vector<Item> itemsBefore;
};

void expectRefused(const Reply& reply, const std::string& message, const std::string& what) {
    EXPECT_EQ(reply.status, 403) << what << "\n" << reply.raw;
    if (reply.status == 403) {
        EXPECT_EQ(reply.error(), message) << what;
    }
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), nullptr) << what;
    EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), nullptr) << what;
}

TEST_F(WebGate, OrdinaryWebOriginsAreRefusedOnEveryMethodAndRoute) {
    const std::vector<std::string> origins = {"https://evil.example",
                                              "http://127.0.0.1:8080",
                                              "http://localhost",
                                              "null",
                                              "file://",
                                              "https://chrome-extension.evil.example"};
    const std::vector<std::string> targets = {"/v1/status",
                                              "/v1/items",
                                              "/v1/items/" + itemId,
                                              "/v1/items/" + itemId + "/totp",
                                              "/v1/pair",
                                              "/v1/generate",
                                              "/mcp",
                                              "/nowhere"};
    std::size_t n = 0;
    for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS"})
        for (const std::string& target : targets) {
            const std::string& origin = origins[n++ % origins.size()];
            expectRefused(
                attempt(method, target, "Host: 127.0.0.1:7878\r\nOrigin: " + origin + "\r\n"),
                "Web pages may not talk to Palisor.",
                std::string(method) + " " + target + " from " + origin);
        }
    expectNothingChanged();
}

TEST_F(WebGate, PreflightsFromWebOriginsGetNoCorsHeaders) {
    for (const char* origin : {"https://evil.example", "http://localhost:3000", "null"}) {
        Reply reply = h.send(std::string("OPTIONS /v1/items HTTP/1.1\r\nHost: localhost:7878\r\n") +
                             "Origin: " + origin +
                             "\r\nAccess-Control-Request-Method: POST\r\n"
                             "Access-Control-Request-Headers: authorization, content-type\r\n\r\n");
        expectRefused(reply, "Web pages may not talk to Palisor.", origin);
    }
}

TEST_F(WebGate, RebindingHostNamesAndAMissingHostAreRefused) {
    // Names a page can make resolve to 127.0.0.1, and loopback spellings
    // other than the three the gate knows.
    for (const char* host :
         {"evil.example", "evil.example:7878", "127.0.0.1.evil.example", "localhost.evil.example",
          "localhost.", "127.0.0.1evil.example", "127.1", "127.0.0.2:7878", "0.0.0.0:7878",
          "[::ffff:127.0.0.1]:7878", "2130706433", ""}) {
        expectRefused(attempt("POST", "/v1/items", std::string("Host: ") + host + "\r\n"),
                      "Forbidden host", host);
        expectRefused(attempt("GET", "/v1/items/" + itemId, std::string("Host: ") + host + "\r\n"),
                      "Forbidden host", host);
    }
    expectRefused(attempt("POST", "/v1/items", ""), "Forbidden host", "no Host header");
    expectNothingChanged();
}

TEST_F(WebGate, HeaderNamesInAnyCaseAndRepeatedHeadersCannotSlipPast) {
    struct Case {
        const char* lines;
        const char* message;
    } cases[] = {
        {"hOsT: evil.example\r\n", "Forbidden host"},
        {"HOST: 127.0.0.1\r\nhost: evil.example\r\n", "Forbidden host"},  // the last one counts
        {"Host: 127.0.0.1\r\nORIGIN: https://evil.example\r\n",
         "Web pages may not talk to Palisor."},
        {"Host: 127.0.0.1\r\noRiGiN: https://evil.example\r\n",
         "Web pages may not talk to Palisor."},
        {"Host: 127.0.0.1\r\nOrigin: chrome-extension://ok\r\norigin: https://evil.example\r\n",
         "Web pages may not talk to Palisor."},
    };
    for (const Case& c : cases)
        expectRefused(attempt("POST", "/v1/items", c.lines), c.message, c.lines);
    expectNothingChanged();

    // The same request from the command line (no Origin) gets through.
    EXPECT_EQ(attempt("POST", "/v1/items", "hOsT: 127.0.0.1:7878\r\n").status, 201);
}

}  // namespace
