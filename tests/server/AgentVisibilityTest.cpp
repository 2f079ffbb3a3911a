// Everything an agent can reach, route by route and tool by tool: nothing it
// gets back names, counts or hints at the items that are not shared with
// agents.
#include <gtest/gtest.h>

#include <functional>

#include "core/common/AsciiText.h"
#include "core/common/Uuid.h"
#include "tests/server/ServerHarness.h"

using servertest::Reply;
using servertest::ServerHarness;

namespace {

// One password on a shared and a hidden item: a "reused" finding would name
// the hidden one and tell an agent that knows one password the other.
constexpr const char* sharedPassword = "Correct-Horse-7741";

// Members are initialised in declaration order, so the agent is paired before any item exists. One
// shared item and two hidden ones are set up so that a leak shows in the text. The hidden bank
// login repeats the shared password and sits under the same host. The hidden diary carries a
// three-character password, a plain http address and a one-time-password secret, so any report or
// count that took in hidden items would differ.
struct AgentVisibilityTest : ::testing::Test {
    ServerHarness h;
    std::string agent = h.pair("agent", "Agent");
    // Passed true where both hidden items pass false. It is the only item the list checks below
    // expect the agent to see.
    std::string visible = h.addLogin(
        "Shared Mail", true,
        {{"username", "mail-user"}, {"password", sharedPassword}, {"url", "https://mail.example"}});
    std::string hidden = h.addLogin("Hidden Bank", false,
                                    {{"username", "bank-user-93"},
                                     {"password", sharedPassword},
                                     {"url", "https://mail.example/bank"}});
    // This item is the one the one-time-code route and the get_totp tool are asked about.
    std::string diary = h.addLogin("Hidden Diary", false,
                                   {{"username", "diary-user-58"},
                                    {"password", "123"},
                                    {"url", "http://mail.example/diary"},
                                    {"totp", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"}});

    // Every text by which a hidden item could be named or recognised.
    std::vector<std::string> hiddenMarks() {
        // The literal marks cover the word both hidden titles contain, their usernames, a prefix
        // of the secret and their URL paths. The loop then adds whatever the store holds for each
        // item not open to agents.
        std::vector<std::string> marks = {"Hidden",        "bank-user-93", "diary-user-58",
                                          "GEZDGNBVGY3TQ", "/bank",        "/diary"};
        // Reads the live store, so the ids the harness generated are known without being returned
        // by addLogin's callers.
        for (const Item& item : h.store().payload().items) {
            if (item.agentAccess) continue;
            marks.push_back(item.id);
            // The lower-case form is added as well, so an id echoed in either case is caught by
            // the plain substring search below.
            marks.push_back(AsciiText::lower(item.id));
            marks.push_back(item.title);
        }
        return marks;
    }

    // Every call carries the agent's pairing, so each reply is exactly what an agent would
    // receive.
    Reply rest(const std::string& method, const std::string& target, const Json& body = nullptr) {
        return h.call(agent, method, target, body);
    }
    Reply tool(const std::string& name, const Json& arguments = Json::object()) {
        // A JSON-RPC tools/call with a fixed id of 1. Each case sends a single message, so the id
        // never needs to vary.
        Json message = {{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "tools/call"},
                        {"params", {{"name", name}, {"arguments", arguments}}}};
        return h.call(agent, "POST", "/mcp", message);
    }
    // A bare JSON-RPC call with no params, for protocol methods rather than tools.
    Reply rpc(const std::string& method) {
        return h.call(agent, "POST", "/mcp",
                      Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}});
    }
    // A tool's text as JSON.
    static Json toolData(const Reply& reply) {
        // The tool's result comes back as a JSON string inside the first content entry, so it is
        // parsed a second time. This throws if that text is not JSON.
        return Json::parse(reply.json()["result"]["content"][0]["text"].get<std::string>());
    }
};

// An entry without a title becomes an empty string rather than being skipped. An extra untitled
// entry therefore still makes the comparison with the expected titles fail.
std::vector<std::string> titlesOf(const Json& list) {
    std::vector<std::string> titles;
    for (const Json& entry : list)
        titles.push_back(entry.value("title", ""));
    return titles;
}

}  // namespace

TEST_F(AgentVisibilityTest, NoRouteOrToolRevealsHiddenItems) {
    using Check = std::function<void(const Reply&)>;
    // Each list check compares against this single title, so one extra entry of any kind fails it.
    const std::vector<std::string> justShared = {"Shared Mail"};
    // Cases using this rely only on the status and on the scan of the raw reply for hidden marks.
    const Check none = [](const Reply&) {};
    struct Case {
        const char* what;
        std::function<Reply()> ask;
        int status;
        Check check;
    };
    // The cases run once each, in this order. The two creating cases come last, so every list
    // check before them still expects only the shared item.
    const std::vector<Case> cases = {
        {"status", [&] { return rest("GET", "/v1/status"); }, 200, none},
        {"vaults", [&] { return rest("GET", "/v1/vaults"); }, 200, none},
        {"all items", [&] { return rest("GET", "/v1/items"); }, 200,
         [&](const Reply& r) { EXPECT_EQ(titlesOf(r.json()), justShared); }},
        {"items by query", [&] { return rest("GET", "/v1/items?q=bank"); }, 200,
         [](const Reply& r) { EXPECT_EQ(r.json(), Json::array()); }},
        {"items by url", [&] { return rest("GET", "/v1/items?url=https://mail.example/"); }, 200,
         [&](const Reply& r) { EXPECT_EQ(titlesOf(r.json()), justShared); }},
        {"items by category", [&] { return rest("GET", "/v1/items?category=login"); }, 200,
         [&](const Reply& r) { EXPECT_EQ(titlesOf(r.json()), justShared); }},
        {"read hidden", [&] { return rest("GET", "/v1/items/" + hidden); }, 403, none},
        {"code of hidden", [&] { return rest("GET", "/v1/items/" + diary + "/totp"); }, 403, none},
        {"update hidden",
         [&] {
             // Besides the 403, the check reads the store directly. A refused request must also
             // have left the hidden item's notes empty.
             return rest("PUT", "/v1/items/" + hidden, {{"notes", "agent was here"}});
         },
         403, [&](const Reply&) { EXPECT_EQ(h.store().item(hidden)->notes, ""); }},
        // Only the shared item is reported on: its password is not reused
        // among the items the agent sees, and the hidden ones' weak or
        // unencrypted addresses are not counted.
        {"security report", [&] { return rest("GET", "/v1/vuvovidori"); }, 200,
         [&](const Reply& r) {
             const Json report = r.json();  // outlives the loop over its findings
             // Every finding must concern the shared item and none may be a reuse finding. The
             // hidden bank login shares the password, so a reuse finding could only arise from
             // counting it.
             for (const Json& finding : report["findings"]) {
                 EXPECT_EQ(finding["itemId"], visible) << finding;
                 EXPECT_NE(finding["kind"], "reused") << finding;
             }
         }},
        {"generate", [&] { return rest("POST", "/v1/generate"); }, 200, none},
        {"mcp initialize", [&] { return rpc("initialize"); }, 200, none},
        {"mcp tools/list", [&] { return rpc("tools/list"); }, 200, none},
        {"search_items all", [&] { return tool("search_items"); }, 200,
         [&](const Reply& r) { EXPECT_EQ(titlesOf(toolData(r)), justShared); }},
        {"search_items query",
         [&] {
             // This query matches only a hidden title, so nothing beyond the status and the mark
             // scan is checked.
             return tool("search_items", {{"query", "diary"}});
         },
         200, none},
        {"search_items url",
         [&] {
             return tool("search_items", {{"url", "https://mail.example/"}});
         },
         200, [&](const Reply& r) { EXPECT_EQ(titlesOf(toolData(r)), justShared); }},
        {"get_item hidden",
         [&] {
             // Unlike the REST routes these tool calls are expected to answer 200. What guards the
             // hidden items here is the scan of the whole raw reply.
             return tool("get_item", {{"id", hidden}});
         },
         200, none},
        {"get_totp hidden",
         [&] {
             return tool("get_totp", {{"id", diary}});
         },
         200, none},
        {"list_vaults", [&] { return tool("list_vaults"); }, 200,
         [](const Reply& r) { EXPECT_EQ(toolData(r)[0]["items"], 1); }},
        {"vuvovidori_summary", [&] { return tool("vuvovidori_summary"); }, 200,
         [](const Reply& r) {
             // With hidden items left out, the shared item alone has no reused, weak or unsecured
             // count, so none of the three keys may appear.
             Json counts = toolData(r)["counts"];
             EXPECT_FALSE(counts.contains("reused")) << counts;
             EXPECT_FALSE(counts.contains("weak")) << counts;
             EXPECT_FALSE(counts.contains("unsecured")) << counts;
         }},
        {"generate_password", [&] { return tool("generate_password"); }, 200, none},
        {"create_login",
         [&] {
             return tool("create_login", {{"title", "Agent Made"}});
         },
         200, none},
        {"create item",
         [&] {
             return rest("POST", "/v1/items", {{"title", "Agent Posted"}});
         },
         201, none},
    };
    // Computed once before any case runs, so the two items created at the end do not add marks.
    const std::vector<std::string> marks = hiddenMarks();
    for (const Case& c : cases) {
        // Labels any failure inside this iteration with the case name.
        SCOPED_TRACE(c.what);
        Reply reply = c.ask();
        EXPECT_EQ(reply.status, c.status) << reply.raw;
        // A plain substring search over the raw reply. A hidden title, id, username, secret prefix
        // or URL path appearing anywhere fails the case.
        for (const std::string& mark : marks)
            EXPECT_EQ(reply.raw.find(mark), std::string::npos)
                << "names " << mark << ": " << reply.raw;
        // The case's own check runs after the scan, on the same reply.
        c.check(reply);
    }
}
