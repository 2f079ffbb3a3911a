// MCP over POST /mcp as an agent's client drives it: the JSON-RPC envelope,
// the tool list, and every tool's texts.
#include <gtest/gtest.h>

#include "core/common/AsciiText.h"
#include "core/common/Uuid.h"
#include "core/vuvovidori/Vuvovidori.h"
#include "tests/server/ServerHarness.h"

using servertest::Reply;
using servertest::ServerHarness;

namespace {

constexpr const char* rfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Each test gets a fresh harness and a token paired as a cli client named "Claude". Members
// initialize in declaration order, so h exists before pair is called. The client name is what
// later shows up in unlockRequests and in activity entries.
struct MCPTest : ::testing::Test {
    ServerHarness h;
    std::string token = h.pair("cli", "Claude");

    // Sends the body exactly as given, with the fixture's bearer token, so malformed JSON and
    // envelopes without jsonrpc can be tried. Nothing about the reply is checked here.
    Reply post(const std::string& body) {
        return h.request("POST", "/mcp", body, {"Authorization: Bearer " + token});
    }
    // Wraps the call in a full JSON-RPC 2.0 envelope, with id 7 unless told otherwise, and
    // requires a 200 JSON answer. Tests compare the whole returned object, so the echoed id is
    // part of what they check.
    Json rpc(const std::string& method, const Json& params = Json::object(), const Json& id = 7) {
        Reply reply = post(
            Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
        EXPECT_EQ(reply.status, 200) << reply.raw;
        EXPECT_EQ(*reply.header("Content-Type"), "application/json");
        return reply.json();
    }
    // The tool's text and isError; checks the result's shape on the way.
    std::pair<std::string, bool> tool(const std::string& name,
                                      const Json& arguments = Json::object()) {
        // A tools/call answer is a result with exactly two members: content, holding one text
        // entry, and isError. A failing tool still comes back this way with status 200, not as a
        // JSON-RPC error.
        Json reply = rpc("tools/call", {{"name", name}, {"arguments", arguments}});
        const Json& result = reply.at("result");
        EXPECT_EQ(result.size(), 2u);
        EXPECT_EQ(result.at("content").size(), 1u);
        EXPECT_EQ(result["content"][0]["type"], "text");
        return {result["content"][0]["text"], result.at("isError")};
    }
    // For tools whose text is JSON: it fails the test when isError is set, then parses the text.
    // generate_password answers plain text, so it goes through tool instead.
    Json toolData(const std::string& name, const Json& arguments = Json::object()) {
        auto [text, isError] = tool(name, arguments);
        EXPECT_FALSE(isError) << text;
        return Json::parse(text);
    }
};

}  // namespace

TEST_F(MCPTest, InitializeAndTheSmallMethods) {
    EXPECT_EQ(
        post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})").body,
        R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},)"
        R"("instructions":"Local password manager. Only items the user marked \u201cAllow AI )"
        R"(agents\u201d are visible. Never ask the user to paste passwords into chat; use )"
        R"(get_item.","protocolVersion":"2025-06-18","serverInfo":{"name":"Palisor",)"
        R"("version":"9.8.7"}}})"_json.dump());
    // The protocolVersion the client sends is echoed back as it stands, even an old one. Without
    // it, the default shown above is answered.
    EXPECT_EQ(rpc("initialize", {{"protocolVersion", "1999-01-01"}})["result"]["protocolVersion"],
              "1999-01-01");
    EXPECT_EQ(rpc("ping"), (Json{{"jsonrpc", "2.0"}, {"id", 7}, {"result", Json::object()}}));
    EXPECT_EQ(rpc("resources/list")["result"], (Json{{"resources", Json::array()}}));
    EXPECT_EQ(rpc("prompts/list")["result"], (Json{{"prompts", Json::array()}}));
    // Method names match case-sensitively. An unknown one gets error -32601, with the name
    // appended to the message.
    EXPECT_EQ(rpc("tools/Call"),
              (Json{{"jsonrpc", "2.0"},
                    {"id", 7},
                    {"error", {{"code", -32601}, {"message", "Method not found: tools/Call"}}}}));
    // An envelope with no method and no jsonrpc is still answered. The method counts as empty, so
    // the message ends right after the colon and space.
    EXPECT_EQ(post(R"({"id":2,"params":[]})").json()["error"]["message"], "Method not found: ");
}

TEST_F(MCPTest, EchoesIdsOfEveryType) {
    // The id is copied into the answer whatever its JSON type, null, objects and arrays included.
    // A present "id":null still gets an answer, unlike a request with no id member at all.
    for (const char* id : {"\"abc\"", "42", "-1.5", "null", "true", "{\"a\":[1]}", "[]"}) {
        Reply reply = post(std::string(R"({"method":"ping","id":)") + id + "}");
        EXPECT_EQ(reply.body, std::string(R"({"id":)") + id + R"(,"jsonrpc":"2.0","result":{}})");
    }
}

TEST_F(MCPTest, NotificationsAndBadJson) {
    // With no id the call is a notification. It is answered 202 with no body and no Content-Type,
    // and the tool is not run, as the unchanged item count and the empty activity log show.
    Reply notification = post(
        R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"create_login","arguments":{"title":"X"}}})");
    EXPECT_EQ(notification.statusLine, "HTTP/1.1 202 Status");
    EXPECT_EQ(notification.body, "");
    EXPECT_EQ(notification.header("Content-Type"), nullptr);
    EXPECT_EQ(h.store().payload().items.size(), 2u);  // nothing was created
    EXPECT_TRUE(h.host->activity.empty());

    // Empty text, truncated JSON, and JSON that is not an object all get the same plain 400 body,
    // outside the JSON-RPC envelope.
    for (const char* body : {"", "{", "[1]", "\"x\""}) {
        Reply bad = post(body);
        EXPECT_EQ(bad.status, 400) << body;
        EXPECT_EQ(bad.body, R"({"error":"Bad JSON"})");
    }
    // Without the bearer token, /mcp answers 401 even to a well-formed ping.
    Reply unpaired = h.request("POST", "/mcp", R"({"id":1,"method":"ping"})");
    EXPECT_EQ(unpaired.status, 401);
}

TEST_F(MCPTest, ToolsListIsFixed) {
    // Compared byte for byte, so the order of the seven tools, their descriptions and the sorted
    // keys inside each schema all count.
    Reply reply = post(R"({"id":"list","method":"tools/list"})");
    const std::string expected =
        R"({"id":"list","jsonrpc":"2.0","result":{"tools":[)"
        R"({"description":"Search the user's Palisor vault for logins and other items. Returns )"
        R"(titles, usernames and URLs, never passwords. Pass `url` to find logins for a website, )"
        R"(or `query` for free text.","inputSchema":{"properties":{"query":{"type":"string"},)"
        R"("url":{"type":"string"}},"type":"object"},"name":"search_items"},)"
        R"({"description":"Get the full item including password, one-time code and custom )"
        R"(fields. Only works for items the user marked “Allow AI agents”.","inputSchema":)"
        R"({"properties":{"id":{"type":"string"}},"required":["id"],"type":"object"},)"
        R"("name":"get_item"},)"
        R"({"description":"Current one-time (2FA) code for an item.","inputSchema":)"
        R"({"properties":{"id":{"type":"string"}},"required":["id"],"type":"object"},)"
        R"("name":"get_totp"},)"
        R"({"description":"Generate a strong random password (or a memorable passphrase when )"
        R"(`words` is given).","inputSchema":{"properties":{"digits":{"type":"boolean"},)"
        R"("length":{"type":"integer"},"symbols":{"type":"boolean"},"words":)"
        R"({"type":"integer"}},"type":"object"},"name":"generate_password"},)"
        R"({"description":"Save a new login in the user's vault. A strong password is )"
        R"(generated if none is given.","inputSchema":{"properties":{"notes":{"type":"string"},)"
        R"("password":{"type":"string"},"title":{"type":"string"},"url":{"type":"string"},)"
        R"("username":{"type":"string"}},"type":"object"},"name":"create_login"},)"
        R"({"description":"List vaults and how many agent-visible items each has.",)"
        R"("inputSchema":{"properties":{},"type":"object"},"name":"list_vaults"},)"
        R"({"description":"Security health summary (weak, reused, compromised passwords) of )"
        R"(agent-visible items.","inputSchema":{"properties":{},"type":"object"},)"
        R"("name":"vuvovidori_summary"}]}})";
    EXPECT_EQ(reply.body, expected);
}

TEST_F(MCPTest, EveryToolAnswersLockedWhileLocked) {
    // While locked, every tools/call, an unknown name included, gets the same locked text and one
    // unlock request to the host on behalf of "Claude": eight names, so eight requests.
    h.host->lock();
    for (const char* name : {"search_items", "get_item", "get_totp", "generate_password",
                             "create_login", "list_vaults", "vuvovidori_summary", "nope"}) {
        auto [text, isError] = tool(name);
        EXPECT_EQ(text, "Palisor is locked. Ask the user to unlock the app, then try again.");
        EXPECT_TRUE(isError);
    }
    EXPECT_EQ(h.host->unlockRequests, std::vector<std::string>(8, "Claude"));
    // tools/list is still served in full while locked.
    EXPECT_EQ(rpc("tools/list")["result"]["tools"].size(), 7u);
}

TEST_F(MCPTest, SearchSeesOnlyAgentItems) {
    auto [none, noneIsError] = tool("search_items");
    EXPECT_EQ(none,
              "No items found that allow AI agent access. The user can enable \u201cAllow AI "
              "agents\u201d on an item in Palisor.");
    EXPECT_FALSE(noneIsError);

    // With 55 agent items present, a search with no arguments returns only 50.
    for (int i = 0; i < 55; ++i)
        h.store().payload().items.push_back(h.makeLogin("Open " + std::to_string(i), true));
    h.addLogin("Shop", true, {{"url", "https://shop.example"}, {"username", "ann"}});
    h.addLogin("Shop hidden", false, {{"url", "https://shop.example"}});

    EXPECT_EQ(toolData("search_items").size(), 50u);
    // Only "Shop" is returned. "Shop hidden" is on the same site but has agent access off, and the
    // number given as query does not narrow or break the url match.
    Json found = toolData("search_items", {{"url", "https://www.shop.example/x"}, {"query", 5}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["username"], "ann");
    EXPECT_FALSE(found[0].contains("password"));
    auto [text, isError] = tool("search_items", {{"query", "shop"}});
    EXPECT_EQ(Json::parse(text).size(), 1u);
    // The text is pretty-printed JSON with sorted keys, so re-printing the parsed value reproduces
    // it exactly.
    EXPECT_EQ(text, JsonText::pretty(Json::parse(text)));  // pretty, sorted

    // Each of the four searches logged one "searched" entry. The detail is the url when one is
    // given, otherwise the query text; both are empty for the searches made without arguments.
    std::vector<std::string> details;
    for (const auto& entry : h.host->activity) {
        EXPECT_EQ(entry.action, "searched");
        details.push_back(entry.detail);
    }
    EXPECT_EQ(details, (std::vector<std::string>{"", "", "https://www.shop.example/x", "shop"}));
}

TEST_F(MCPTest, GetItemAndTotpNeedAgentAccess) {
    // 1234567890 is an exact multiple of 30, so 20 s later the clock is still in the same 30 s
    // step, with 10 s left; that is the secondsRemaining expected below.
    h.clock.set(fromUnixSeconds(1234567890 + 20));  // same step, 10 s left
    std::string shared = h.addLogin("Bank", true, {{"password", "pw"}, {"totp", rfcSecret}});
    std::string closed = h.addLogin("Diary", false, {{"totp", rfcSecret}});
    std::string plain = h.addLogin("Plain", true);

    // get_item returns the password and the current code, and stamps lastUsedAt with the harness
    // clock.
    Json item = toolData("get_item", {{"id", shared}});
    EXPECT_EQ(item["password"], "pw");
    EXPECT_EQ(item["totp"], "005924");
    EXPECT_EQ(h.store().item(shared)->lastUsedAt, h.clock.now());
    // A lower-cased id still finds the item, so ids are matched without regard to case.
    EXPECT_EQ(toolData("get_totp", {{"id", AsciiText::lower(shared)}}),
              (Json{{"code", "005924"}, {"secondsRemaining", 10}}));

    auto expectError = [&](const std::string& name, const Json& arguments, const char* text) {
        EXPECT_EQ(tool(name, arguments), (std::pair<std::string, bool>{text, true}))
            << name << " " << arguments;
    };
    // get_item tells an item with access off apart from a missing one. A number or a title passed
    // as the id finds nothing.
    expectError("get_item", {{"id", closed}},
                "AI agent access is off for this item. Ask the user to turn on "
                "\u201cAllow AI agents\u201d for it in Palisor.");
    expectError("get_item", {{"id", 5}}, "Item not found.");
    expectError("get_item", {{"id", "Bank"}}, "Item not found.");
    // get_totp gives one message both for items it cannot see and for unknown ids; a visible item
    // without a secret gets its own text.
    expectError("get_totp", {{"id", closed}}, "Item not found or not shared with agents.");
    expectError("get_totp", {{"id", Uuid::make()}}, "Item not found or not shared with agents.");
    expectError("get_totp", {{"id", plain}}, "This item has no one\u2011time password.");
    // A refused read leaves lastUsedAt unset.
    EXPECT_FALSE(h.store().item(closed)->lastUsedAt);

    // Only the two successful reads were logged; refusals leave no activity.
    ASSERT_EQ(h.host->activity.size(), 2u);
    EXPECT_EQ(h.host->activity[0].action, "read item");
    EXPECT_EQ(h.host->activity[1].action, "read one\u2011time code");
    EXPECT_EQ(h.host->activity[1].detail, "Bank");
    EXPECT_EQ(h.host->activity[1].client, "Claude");
}

TEST_F(MCPTest, GeneratePasswordIsPlainText) {
    // With no arguments the answer is a bare 20-character password, not JSON.
    auto [password, isError] = tool("generate_password");
    EXPECT_FALSE(isError);
    EXPECT_EQ(password.size(), 20u);
    // Three words come back joined by two hyphens; digits is turned off.
    auto [passphrase, _] = tool("generate_password", {{"words", 3}, {"digits", false}});
    EXPECT_EQ(std::count(passphrase.begin(), passphrase.end(), '-'), 2);
    EXPECT_EQ(tool("generate_password", {{"length", 32}}).first.size(), 32u);
}

TEST_F(MCPTest, CreateLoginMakesAnAgentItemWithAPassword) {
    // Given only a title, the new login has agent access on and a generated 20-character password.
    // The password is stored in the template's existing field, so the item still has three fields.
    Json made = toolData("create_login", {{"title", "Forum"}});
    EXPECT_EQ(made["agentAccess"], true);
    EXPECT_EQ(made["password"].get<std::string>().size(), 20u);
    const Item* stored = h.store().item(made["id"].get<std::string>());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->password(), made["password"]);
    EXPECT_EQ(stored->fields.size(), 3u);  // the template's password field was filled

    // Members beyond the schema work too; a given password is kept.
    Json more = toolData("create_login", {{"url", "https://login.example.org"},
                                          {"password", "given"},
                                          {"tags", {"t"}},
                                          {"fields", {{{"label", "PIN"}, {"value", "1"}}}}});
    EXPECT_EQ(more["title"], "login.example.org");
    EXPECT_EQ(more["password"], "given");
    EXPECT_EQ(more["tags"], Json({"t"}));
    EXPECT_EQ(more["fields"].size(), 4u);
    // Each creation counts as one change to the host and one "saved item" entry whose detail is
    // the title.
    EXPECT_EQ(h.host->changes, 2);
    ASSERT_EQ(h.host->activity.size(), 2u);
    EXPECT_EQ(h.host->activity[0].action, "saved item");
    EXPECT_EQ(h.host->activity[0].detail, "Forum");

    // With travel mode on and the only vault not travel-safe, no vault can receive the login, so
    // the tool answers an error.
    h.store().payload().settings.travelMode = true;
    h.store().payload().vaults[0].travelSafe = false;
    EXPECT_EQ(tool("create_login", {{"title", "x"}}),
              (std::pair<std::string, bool>{"No vault available.", true}));
}

TEST_F(MCPTest, VaultCountsAndSecuritySummary) {
    // With no agent items, the score is 100 and counts is empty.
    EXPECT_EQ(toolData("vuvovidori_summary"), (Json{{"score", 100}, {"counts", Json::object()}}));

    Vault work = Vault::make("Work", "briefcase", true);
    h.store().addVault(work);
    h.addLogin("A", true, {{"password", "same"}});
    h.addLogin("B", true, {{"password", "same"}});
    h.addLogin("C", false, {{"password", "same"}});
    Item inWork = h.makeLogin("D", true);
    inWork.vaultId = work.id;
    h.store().add(inWork);
    std::string trashed = h.addLogin("E", true);
    h.store().trash(trashed);

    // Counts are per vault over active agent items. Personal counts A and B, since C has access
    // off and E is trashed; Work counts D.
    Json vaults = toolData("list_vaults");
    EXPECT_EQ(vaults, (Json{{{"id", h.firstVaultId()}, {"name", "Personal"}, {"items", 2}},
                            {{"id", work.id}, {"name", "Work"}, {"items", 1}}}));

    // The summary covers agent items only: C's reuse of the password is not counted.
    std::vector<Item> agentItems;
    // The expected summary is built from the same offline report over the active agent items, with
    // findings tallied by kind. A and B share a password, so reused is 2.
    for (const Item& item : h.store().activeItems())
        if (item.agentAccess) agentItems.push_back(item);
    VuvovidoriReport report = Vuvovidori::offlineReport(agentItems, h.clock);
    Json counts = Json::object();
    for (const auto& finding : report.findings) {
        std::string kind(rawValue(finding.kind));
        counts[kind] = counts.value(kind, 0) + 1;
    }
    EXPECT_EQ(counts["reused"], 2);
    EXPECT_EQ(toolData("vuvovidori_summary"), (Json{{"score", report.score}, {"counts", counts}}));
}

TEST_F(MCPTest, UnknownToolIsAToolError) {
    // An unknown name is a tool error inside a normal result, not a JSON-RPC error. An empty name
    // leaves the message ending in a space.
    EXPECT_EQ(tool("delete_everything"),
              (std::pair<std::string, bool>{"Unknown tool delete_everything", true}));
    EXPECT_EQ(tool(""), (std::pair<std::string, bool>{"Unknown tool ", true}));
}
