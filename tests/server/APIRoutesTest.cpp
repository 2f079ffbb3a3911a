// The endpoint table over the real server: statuses, messages, agent
// restrictions, the lock, and the activity each route leaves.
#include <gtest/gtest.h>

#include <set>

#include "core/common/AsciiText.h"
#include "core/common/Uuid.h"
#include "core/vuvovidori/Vuvovidori.h"
#include "tests/server/ServerHarness.h"

using servertest::Reply;
using servertest::ServerHarness;

namespace {

// The 423 error text that every locked, token-protected route returns.
constexpr const char* lockedMessage = "The vault is locked. Unlock Palisor and try again.";
// The TOTP secret for OneTimeCodes; with the clock set there, the expected code follows from it.
constexpr const char* rfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Collects the title of each object in a reply whose body is a JSON array, so that results and
// their order can be compared.
std::vector<std::string> titles(const Reply& reply) {
    std::vector<std::string> out;
    for (const Json& item : reply.json())
        out.push_back(item["title"]);
    return out;
}

}  // namespace

TEST(APIRoutes, StatusNeedsNoTokenAndReportsTheLock) {
    ServerHarness h;
    h.host->autofill = std::map<std::string, bool>{{"fillOnLoad", true}};
    // /v1/status answers without a token and passes on the host's autofill settings.
    EXPECT_EQ(h.request("GET", "/v1/status").json(), (Json{{"app", "Palisor"},
                                                           {"version", "9.8.7"},
                                                           {"locked", false},
                                                           {"vault", "Test Vault"},
                                                           {"autofill", {{"fillOnLoad", true}}}}));
    h.host->lock();
    Reply locked = h.request("GET", "/v1/status");
    // While locked, the vault name is withheld as null, and a status call does not ask the host to
    // unlock.
    EXPECT_EQ(locked.json()["locked"], true);
    EXPECT_TRUE(locked.json()["vault"].is_null());
    EXPECT_TRUE(h.host->unlockRequests.empty());

    h.host.reset();  // the app is gone: the server holds it only weakly
    // With no host the server still answers, as locked with empty autofill; the raw body shows
    // keys written in sorted order.
    EXPECT_EQ(h.request("GET", "/v1/status").body,
              R"({"app":"Palisor","autofill":{},"locked":true,"vault":null,"version":"9.8.7"})");
}

TEST(APIRoutes, PairingWithACode) {
    ServerHarness h;
    // The registry's current code; a wrong one answers 401 with instructions.
    std::string code = h.server->registry().pairingCode();
    Reply wrong = h.request("POST", "/v1/pair", Json{{"code", "x"}}.dump());
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.error(),
              "Wrong pairing code. Open Palisor \u2192 Settings \u2192 Browser & Agents for the "
              "current code.");

    // An unknown kind pairs as an agent named after its kind.
    Reply paired = h.request("POST", "/v1/pair", Json{{"kind", "robot"}, {"code", code}}.dump());
    // A correct code pairs at once, with 200 and a token.
    ASSERT_EQ(paired.status, 200);
    std::string token = paired.json()["token"];
    const APIClient& client = h.server->registry().clients().at(0);
    EXPECT_EQ(client.kind, APIClient::Kind::agent);
    EXPECT_EQ(client.name, "agent");
    // Pairing leaves one activity entry under the new client's name.
    ASSERT_EQ(h.host->activity.size(), 1u);
    EXPECT_EQ(h.host->activity[0].client, "agent");
    EXPECT_EQ(h.host->activity[0].action, "paired");
    EXPECT_EQ(h.host->activity[0].detail, "agent");
    // The fresh token is accepted on a protected route.
    EXPECT_EQ(h.call(token, "GET", "/v1/vaults").status, 200);
}

TEST(APIRoutes, PairingSwitchedOffPerKind) {
    ServerHarness h;
    // Switching a kind off refuses its pairing with 403 and a message for that kind, before any
    // code is checked: the failed-attempt counter stays at 0 even though the cli sent a code.
    h.host->enabled[APIClient::Kind::browserExtension] = false;
    h.host->enabled[APIClient::Kind::cli] = false;
    Reply browser = h.request("POST", "/v1/pair", R"({"kind":"extension"})");
    EXPECT_EQ(browser.status, 403);
    EXPECT_EQ(browser.error(),
              "Browser connections are turned off in Palisor \u2192 Settings \u2192 Browser.");
    Reply cli = h.request("POST", "/v1/pair", R"({"kind":"cli","code":"123456"})");
    EXPECT_EQ(cli.status, 403);
    EXPECT_EQ(cli.error(),
              "This integration is turned off in Palisor \u2192 Settings \u2192 Developer.");
    EXPECT_EQ(h.server->registry().failedAttempts(), 0);
    // Agents stay enabled; with no code the request goes pending.
    EXPECT_EQ(h.request("POST", "/v1/pair", R"({"kind":"agent"})").status, 202);
}

TEST(APIRoutes, PairingByRequestAndPolling) {
    ServerHarness h;
    // Without a code, pairing becomes a pending request with an id that the host is shown and the
    // client polls.
    Reply pending = h.request("POST", "/v1/pair", R"({"kind":"extension","name":"Firefox"})");
    ASSERT_EQ(pending.status, 202);
    std::string id = pending.json()["requestId"];
    EXPECT_EQ(pending.json(), (Json{{"requestId", id}, {"status", "pending"}}));
    ASSERT_EQ(h.host->pairingRequests.size(), 1u);
    EXPECT_EQ(h.host->pairingRequests[0].name, "Firefox");
    EXPECT_EQ(h.host->pairingRequests[0].id, id);

    Reply waiting = h.request("GET", "/v1/pair/" + id);
    EXPECT_EQ(waiting.status, 202);
    EXPECT_EQ(waiting.body, R"({"status":"pending"})");

    // The host approves the request, as the app would.
    std::string token = *h.server->registry().approve(id);
    // The id is read in either case.
    Reply approved = h.request("GET", "/v1/pair/" + AsciiText::lower(id));
    EXPECT_EQ(approved.status, 200);
    EXPECT_EQ(approved.json(), (Json{{"status", "approved"}, {"token", token}}));
    // The approved answer is given once; after that the request is gone.
    Reply gone = h.request("GET", "/v1/pair/" + id);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.error(), "Unknown or expired pairing request. Try again.");

    // An empty body also pairs by request.
    std::string declined = h.request("POST", "/v1/pair", "{}").json()["requestId"];
    h.server->registry().deny(declined);
    Reply denied = h.request("GET", "/v1/pair/" + declined);
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(denied.error(), "The connection was declined in Palisor.");

    // Not a UUID: no pairing route matches, so a token is wanted.
    Reply notUuid = h.request("GET", "/v1/pair/not-a-uuid");
    EXPECT_EQ(notUuid.status, 401);
    EXPECT_EQ(notUuid.error(), "Not paired. Pair this client first.");
}

TEST(APIRoutes, TokenHeaders) {
    ServerHarness h;
    std::string token = h.pair();
    // Authorization is read with any case of header name and of the Bearer scheme, or as a bare
    // token; X-Psr-Token is used when Authorization is empty. A non-empty Authorization decides
    // alone, so a bad one fails even beside a good X-Psr-Token.
    struct Case {
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {{"Authorization: Bearer " + token}, 200},
        {{"authorization: BEARER " + token}, 200},
        {{"Authorization: " + token}, 200},
        {{"X-Psr-Token: " + token}, 200},
        {{"Authorization:", "x-psr-token: " + token}, 200},
        // Values are trimmed: "Bearer " arrives as the token "Bearer".
        {{"Authorization: Bearer ", "x-psr-token: " + token}, 401},
        {{"Authorization: Bearer nope", "x-psr-token: " + token}, 401},
        {{"Authorization: Bearer"}, 401},
        {{}, 401},
    };
    for (const auto& c : cases) {
        Reply reply = h.request("GET", "/v1/vaults", "", c.headers);
        EXPECT_EQ(reply.status, c.status) << testing::PrintToString(c.headers);
    }
    // Revoking the only client makes its token fail.
    h.server->registry().revoke(h.server->registry().clients()[0].id);
    EXPECT_EQ(h.call(token, "GET", "/v1/vaults").status, 401);
}

TEST(APIRoutes, WhileLocked) {
    ServerHarness h;
    // Paired as a cli with this name, which is what the host receives with each unlock request.
    std::string token = h.pair("cli", "psr on desk");
    h.host->lock();

    // Generation and the MCP endpoint work while locked and do not ask for an unlock.
    Reply generated = h.call(token, "POST", "/v1/generate", Json{{"length", 12}});
    EXPECT_EQ(generated.status, 200);
    EXPECT_EQ(generated.json()["password"].get<std::string>().size(), 12u);
    EXPECT_EQ(h.call(token, "POST", "/mcp", Json{{"id", 1}, {"method", "ping"}}).status, 200);
    EXPECT_EQ(h.call(token, "GET", "/mcp").error(), "Use POST");
    EXPECT_TRUE(h.host->unlockRequests.empty());

    // Every other token route, unknown paths and items included, answers 423 before routing, and
    // each call asks the host to unlock once: four calls, four requests.
    for (auto [method, path] : {std::pair{"GET", "/v1/vaults"},
                                {"GET", "/v1/nothing"},
                                {"DELETE", "/v1/items/x"},
                                {"GET", "/v1/items"}}) {
        Reply reply = h.call(token, method, path);
        EXPECT_EQ(reply.status, 423) << method << " " << path;
        EXPECT_EQ(reply.error(), lockedMessage);
    }
    EXPECT_EQ(h.host->unlockRequests, std::vector<std::string>(4, "psr on desk"));

    h.host->unlock();
    // After unlocking, the same route answers normally.
    EXPECT_EQ(h.call(token, "GET", "/v1/vaults").status, 200);
}

TEST(APIRoutes, RoutesThatDoNotExist) {
    ServerHarness h;
    std::string token = h.pair();
    std::string id = h.addLogin("Mail");
    // Matching is exact on method and path: an unsupported method on a real path, a wrong suffix,
    // another version prefix, a lower-case method and extra pieces all answer 404.
    for (auto [method, path] : {std::pair{"DELETE", "/v1/items/" + id},
                                {"GET", "/v1/items/" + id + "/otp"},
                                {"GET", std::string("/v2/items")},
                                {"get", std::string("/v1/vaults")},
                                {"PUT", std::string("/v1/items")},
                                {"GET", std::string("/v1/items/a/b/c")}}) {
        Reply reply = h.call(token, method, path);
        EXPECT_EQ(reply.status, 404) << method << " " << path;
        EXPECT_EQ(reply.error(), "No such route");
    }
    // Empty pieces do not count.
    EXPECT_EQ(h.call(token, "GET", "//v1//items/").status, 200);
}

TEST(APIRoutes, VaultsListsTheVisibleOnes) {
    ServerHarness h;
    std::string token = h.pair();
    Vault hidden = Vault::make("Work", "briefcase", false);
    h.store().addVault(hidden);
    VaultStore& store = h.store();
    // Each vault is listed as id and name only, in store order; the first is the harness's
    // Personal vault.
    Json expected = {{{"id", store.payload().vaults[0].id}, {"name", "Personal"}},
                     {{"id", hidden.id}, {"name", "Work"}}};
    EXPECT_EQ(h.call(token, "GET", "/v1/vaults").json(), expected);
    // Travel mode hides Work, which is not travel safe.
    store.payload().settings.travelMode = true;
    expected.erase(1);
    EXPECT_EQ(h.call(token, "GET", "/v1/vaults").json(), expected);
}

TEST(APIRoutes, ListingFiltersAndCaps) {
    ServerHarness h;
    std::string cli = h.pair("cli", "psr");
    std::string agent = h.pair("agent", "bot");
    // The even values of i, 53 of the 105 bulk items, allow agent access.
    for (int i = 0; i < 105; ++i)
        h.store().payload().items.push_back(h.makeLogin("Bulk " + std::to_string(i), i % 2 == 0));
    h.addLogin("Shop", true, {{"url", "https://accounts.shop.example/login"}});

    // A plain listing is capped at 100.
    EXPECT_EQ(h.call(cli, "GET", "/v1/items").json().size(), 100u);   // 108 items in all
    EXPECT_EQ(h.call(agent, "GET", "/v1/items").json().size(), 54u);  // 53 bulk + Shop
    // q is matched as a substring of the title, ignoring case: "bulk 1" matches Bulk 1, Bulk 10 to
    // 19 and Bulk 100 to 104, so 1 + 10 + 5 = 16.
    EXPECT_EQ(titles(h.call(cli, "GET", "/v1/items?q=bulk%201")).size(), 16u);
    // The url matches another host under shop.example, and a url filter takes the place of q,
    // since "Shop" does not contain "Bulk".
    EXPECT_EQ(titles(h.call(cli, "GET", "/v1/items?url=https://www.shop.example/cart&q=Bulk")),
              std::vector<std::string>{"Shop"});
    // Category names are case-sensitive; an unknown one yields an empty list, not an error.
    EXPECT_EQ(h.call(cli, "GET", "/v1/items?category=Login").json(), Json::array());
    EXPECT_EQ(titles(h.call(cli, "GET", "/v1/items?category=secureNote")),
              std::vector<std::string>{"Welcome to Palisor"});
    // The welcome note has no agent access, so the agent sees none.
    EXPECT_EQ(titles(h.call(agent, "GET", "/v1/items?category=secureNote")),
              std::vector<std::string>{});

    std::vector<std::string> details;
    for (const auto& entry : h.host->activity) {
        EXPECT_EQ(entry.action, "listed items");
        details.push_back(entry.detail);
    }
    // Each listing logs one entry whose detail is the decoded query, the url, or "all"; a category
    // filter is logged as "all".
    EXPECT_EQ(details,
              (std::vector<std::string>{"all", "all", "bulk 1", "https://www.shop.example/cart",
                                        "all", "all", "all"}));
    EXPECT_EQ(h.host->activity[0].client, "psr");
    EXPECT_EQ(h.host->activity[1].client, "bot");
}

TEST(APIRoutes, ReadingOneItem) {
    ServerHarness h;
    std::string cli = h.pair("cli");
    std::string agent = h.pair("agent");
    // The bool is agent access, so of these only Shared is open to the agent.
    std::string shared = h.addLogin("Shared", true, {{"password", "pw"}});
    std::string closed = h.addLogin("Closed");
    std::string trashed = h.addLogin("Trashed", true);
    h.store().trash(trashed);
    Vault away = Vault::make("Away", "airplane", false);
    h.store().addVault(away);
    Item elsewhere = Item::make(away.id, ItemCategory::login, "Elsewhere", h.clock.now());
    h.store().add(elsewhere);
    // Travel mode is on and Away is not travel safe, which hides Elsewhere.
    h.store().payload().settings.travelMode = true;

    h.clock.advance(std::chrono::minutes(5));
    // A lower-case id resolves; a successful read stamps lastUsedAt with the harness clock and
    // logs the title.
    Reply read = h.call(cli, "GET", "/v1/items/" + AsciiText::lower(shared));
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.json()["password"], "pw");
    EXPECT_EQ(h.store().item(shared)->lastUsedAt, h.clock.now());
    ASSERT_EQ(h.host->activity.size(), 1u);
    EXPECT_EQ(h.host->activity[0].action, "read item");
    EXPECT_EQ(h.host->activity[0].detail, "Shared");
    EXPECT_EQ(h.host->activity[0].at, h.clock.now());

    EXPECT_EQ(h.call(agent, "GET", "/v1/items/" + shared).status, 200);
    // A refused read changes nothing: no lastUsedAt and no activity.
    Reply refused = h.call(agent, "GET", "/v1/items/" + closed);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.error(), "AI agent access is off for this item. Turn it on in Palisor.");
    EXPECT_FALSE(h.store().item(closed)->lastUsedAt);

    // A trashed item, one hidden by travel mode, a lookup by title and an unknown id all answer
    // the same plain 404.
    for (const std::string& id : {trashed, elsewhere.id, std::string("Shared"),
                                  std::string("00000000-0000-0000-0000-000000000000")}) {
        Reply reply = h.call(cli, "GET", "/v1/items/" + id);
        EXPECT_EQ(reply.status, 404) << id;
        EXPECT_EQ(reply.error(), "Not found");
    }
    // Only the two successful reads are logged.
    EXPECT_EQ(h.host->activity.size(), 2u);
}

TEST(APIRoutes, OneTimeCodes) {
    ServerHarness h;
    // The expected code below rests on this clock value together with rfcSecret.
    h.clock.set(fromUnixSeconds(1234567890));
    std::string cli = h.pair("cli");
    std::string agent = h.pair("agent");
    std::string withCode = h.addLogin("Bank", false, {{"totp", rfcSecret}});
    std::string without = h.addLogin("Plain", true);
    std::string unusable = h.addLogin("Broken", true, {{"totp", "1"}});

    Reply code = h.call(cli, "GET", "/v1/items/" + withCode + "/totp");
    EXPECT_EQ(code.json(), (Json{{"code", "005924"}, {"secondsRemaining", 30}}));
    ASSERT_EQ(h.host->activity.size(), 1u);
    // Reading a code is logged but, unlike a full read, does not stamp lastUsedAt.
    EXPECT_EQ(h.host->activity[0].action, "read one\u2011time code");
    EXPECT_FALSE(h.store().item(withCode)->lastUsedAt);  // not touched

    // Agent access is checked before the secret; this route's refusal text is shorter than the one
    // for reads.
    Reply refused = h.call(agent, "GET", "/v1/items/" + withCode + "/totp");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.error(), "AI agent access is off for this item.");
    // With access granted, an item without a totp field and one with an unusable secret both
    // answer 404.
    for (const std::string& id : {without, unusable}) {
        Reply none = h.call(agent, "GET", "/v1/items/" + id + "/totp");
        EXPECT_EQ(none.status, 404);
        EXPECT_EQ(none.error(), "No one\u2011time password on this item");
    }
    // An unknown id is a plain Not found, and none of the failures add activity.
    EXPECT_EQ(h.call(cli, "GET", "/v1/items/nope/totp").error(), "Not found");
    EXPECT_EQ(h.host->activity.size(), 1u);
}

TEST(APIRoutes, CreatingItems) {
    ServerHarness h;
    std::string cli = h.pair("cli");
    std::string agent = h.pair("agent");

    // With no body, a login titled "New login" is made from the template in the first vault, at
    // the harness clock's time.
    Reply empty = h.call(cli, "POST", "/v1/items");
    ASSERT_EQ(empty.status, 201);
    Json made = empty.json();
    EXPECT_EQ(made["title"], "New login");
    EXPECT_EQ(made["category"], "login");
    EXPECT_EQ(made["agentAccess"], false);
    const Item* stored = h.store().item(made["id"].get<std::string>());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->vaultId, h.firstVaultId());
    EXPECT_EQ(stored->fields.size(), 3u);
    EXPECT_EQ(stored->createdAt, h.clock.now());

    // The title comes from the URL's host, lower-cased and without www; a cli cannot grant agent
    // access.
    Reply fromUrl = h.call(cli, "POST", "/v1/items",
                           {{"url", "https://www.Example.com/login"}, {"agentAccess", true}});
    EXPECT_EQ(fromUrl.json()["title"], "example.com");
    EXPECT_EQ(fromUrl.json()["agentAccess"], false);

    // An item created by an agent gets agent access.
    Reply byAgent = h.call(agent, "POST", "/v1/items",
                           {{"title", "Bot login"}, {"username", "bot"}, {"password", "pw"}});
    EXPECT_EQ(byAgent.json()["agentAccess"], true);
    EXPECT_EQ(byAgent.json()["username"], "bot");

    // Each save logs "saved item" with its title and counts one change for the host.
    ASSERT_EQ(h.host->activity.size(), 3u);
    EXPECT_EQ(h.host->activity[2].action, "saved item");
    EXPECT_EQ(h.host->activity[2].detail, "Bot login");
    EXPECT_EQ(h.host->changes, 3);

    // A body that is not an object counts as empty.
    EXPECT_EQ(
        h.request("POST", "/v1/items", "[1]", {"Authorization: Bearer " + cli}).json()["title"],
        "New login");

    h.store().payload().settings.travelMode = true;
    h.store().payload().vaults[0].travelSafe = false;
    // With travel mode on and no travel-safe vault, creation fails with 400 and counts no change;
    // the 4 includes the item made from the array body above.
    Reply noVault = h.call(cli, "POST", "/v1/items", {{"title", "x"}});
    EXPECT_EQ(noVault.status, 400);
    EXPECT_EQ(noVault.error(), "No vault");
    EXPECT_EQ(h.host->changes, 4);
}

TEST(APIRoutes, UpdatingItems) {
    ServerHarness h;
    std::string cli = h.pair("cli");
    std::string agent = h.pair("agent");
    std::string id = h.addLogin("Mail", false, {{"password", "old"}});
    // Moving the clock makes the new updatedAt differ from the stored one.
    h.clock.advance(std::chrono::hours(1));

    // agentAccess sent by a cli is ignored here too, as on creation.
    Reply updated = h.call(cli, "PUT", "/v1/items/" + id,
                           {{"title", "Mail 2"}, {"password", "new"}, {"agentAccess", true}});
    ASSERT_EQ(updated.status, 200);
    EXPECT_EQ(updated.json()["title"], "Mail 2");
    EXPECT_EQ(updated.json()["password"], "new");
    // The answer is the item as saved, its new updatedAt included.
    EXPECT_EQ(updated.json()["updatedAt"], IsoDate::format(h.clock.now()));
    const Item& stored = *h.store().item(id);
    EXPECT_EQ(stored.title, "Mail 2");
    EXPECT_FALSE(stored.agentAccess);
    ASSERT_EQ(stored.history.size(), 1u);  // the old state is kept
    EXPECT_EQ(stored.history[0].title, "Mail");
    EXPECT_EQ(stored.updatedAt, h.clock.now());
    ASSERT_EQ(h.host->activity.size(), 1u);
    EXPECT_EQ(h.host->activity[0].action, "updated item");
    EXPECT_EQ(h.host->activity[0].detail, "Mail 2");
    // One successful update, one change counted.
    EXPECT_EQ(h.host->changes, 1);

    // A refused update and an update of an unknown id leave the item and the activity as they
    // were.
    Reply refused = h.call(agent, "PUT", "/v1/items/" + id, {{"title", "hacked"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.error(), "AI agent access is off for this item.");
    EXPECT_EQ(h.call(cli, "PUT", "/v1/items/" + Uuid::make(), {{"title", "x"}}).error(),
              "Not found");
    EXPECT_EQ(h.store().item(id)->title, "Mail 2");
    EXPECT_EQ(h.host->activity.size(), 1u);
    // The PUT answer equals what a later GET returns.
    EXPECT_EQ(updated.json(), h.call(cli, "GET", "/v1/items/" + id).json());
}

TEST(APIRoutes, FailedSavesAnswer500AndLeaveNoTrace) {
    // The rename fails as if the disk were full; saves go through rename, so each write below
    // fails after the harness has paired and added Mail.
    struct FailingRename : FileSystem {
        bool fail = false;
        void rename(const std::string& from, const std::string& to) override {
            if (fail) throw std::system_error(ENOSPC, std::generic_category(), "rename");
            FileSystem::rename(from, to);
        }
    } fileSystem;
    ServerHarness h(true, fileSystem);
    std::string token = h.pair();
    std::string id = h.addLogin("Mail");
    fileSystem.fail = true;

    Reply created = h.call(token, "POST", "/v1/items", {{"title", "New"}});
    // The error message is the exception's what() text.
    EXPECT_EQ(created.status, 500);
    EXPECT_EQ(created.error(), std::system_error(ENOSPC, std::generic_category(), "rename").what());
    Reply updated = h.call(token, "PUT", "/v1/items/" + id, {{"title", "Changed"}});
    EXPECT_EQ(updated.status, 500);
    // Neither failure logs activity or counts a change.
    EXPECT_TRUE(h.host->activity.empty());
    EXPECT_EQ(h.host->changes, 0);
}

TEST(APIRoutes, SecurityReportCoversTheItemsTheClientMaySee) {
    ServerHarness h;
    std::string cli = h.pair("cli");
    std::string agent = h.pair("agent");
    // Three items share one password; the trashed one is left out of every report.
    std::string open = h.addLogin("Open", true, {{"password", "same"}});
    std::string closed = h.addLogin("Closed", false, {{"password", "same"}});
    std::string trashed = h.addLogin("Trashed", false, {{"password", "same"}});
    h.store().trash(trashed);

    // The agent's expected set is the active items with agent access, which leaves only Open.
    std::vector<Item> shared = h.store().activeItems();
    std::erase_if(shared, [](const Item& item) { return !item.agentAccess; });
    struct Case {
        const std::string& token;
        std::vector<Item> items;
        std::set<std::string> reusedTitles;
    };
    for (const Case& c :
         {Case{cli, h.store().activeItems(), {"Open", "Closed"}}, Case{agent, shared, {}}}) {
        // The route's report must match offlineReport run on the items the client may see; each
        // finding carries kind, itemId, detail and the item's current title.
        Json report = h.call(c.token, "GET", "/v1/vuvovidori").json();
        VuvovidoriReport expected = Vuvovidori::offlineReport(c.items, h.clock);
        EXPECT_EQ(report["score"], expected.score);
        ASSERT_EQ(report["findings"].size(), expected.findings.size());
        std::set<std::string> reusedTitles;
        for (std::size_t i = 0; i < expected.findings.size(); ++i) {
            const Json& finding = report["findings"][i];
            EXPECT_EQ(finding.size(), 4u);
            EXPECT_EQ(finding["kind"], rawValue(expected.findings[i].kind));
            EXPECT_EQ(finding["itemId"], expected.findings[i].itemId);
            EXPECT_EQ(finding["detail"], expected.findings[i].detail);
            EXPECT_EQ(finding["title"], h.store().item(expected.findings[i].itemId)->title);
            if (finding["kind"] == "reused") reusedTitles.insert(finding["title"]);
        }
        // Reuse needs two visible items with the same password, so the cli sees Open and Closed as
        // reused, while the agent, seeing only Open, sees none.
        EXPECT_EQ(reusedTitles, c.reusedTitles);
    }
}
