// psr against the real LocalServer on a free loopback port, with a test host that
// holds a real vault. The test's thread is the host's main thread: it runs the
// server's main context while psr runs.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <future>

#include "PsrHarness.h"
#include "cli/HttpClient.h"
#include "core/server/LocalServer.h"
#include "tests/server/TestHost.h"

namespace {

// Each test gets a fresh home with an app directory inside it, a vault holding four logins, and a
// server on a free port.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory must exist before the host and the registry use it.
        std::filesystem::create_directories(appDir);
        host = TestHost::withVault(appDir);
        // Port 0 lets the system choose a free port, and psr is later pointed at boundPort(). The
        // registry keeps its files in the app directory.
        server = std::make_unique<LocalServer>(main, 0, std::make_unique<ClientRegistry>(appDir),
                                               host, "1.0");
        server->start();
        // If the server failed to listen, the setup ends here and reports its failure message.
        ASSERT_TRUE(server->isRunning()) << server->failure().message();

        const std::string vaultId = host->vault->payload().vaults.front().id;
        // Each item is a login with a concealed password field, so get and read without a field
        // name return the password.
        auto login = [&](const std::string& title, const std::string& password) {
            Item item = Item::make(vaultId, ItemCategory::login, title, Clock::system().now());
            item.setField("password", password, FieldKind::concealed);
            return item;
        };
        Item mail = login("Mail", "mail-pw");
        mail.setField("username", "anna@example.com", FieldKind::email);
        // Mail also has a username and a one-time-password secret, used by "get ... username" and
        // by totp.
        mail.setField("one-time password", "JBFHX9CSUMMI2IFV", FieldKind::totp);
        Item stripe = login("Stripe", "stripe-pw");
        // The field is named "Credential" here and asked for in other case below, which checks
        // that field names ignore case.
        stripe.setField("Credential", "sk_live_1", FieldKind::concealed);
        // Mail's id is kept so that a test can fetch the item by id.
        mailId = mail.id;
        // Both Bank titles match "bank", which gives the several-matches case.
        for (Item item : {mail, stripe, login("Bank (work)", "w"), login("Bank (home)", "h")})
            host->vault->add(item);
    }

    // Runs the server's main context for a moment; psr's requests are
    // answered here.
    void pump() {
        // restart lets the context run again after an earlier run returned. run_for then handles
        // whatever arrives within 5 milliseconds.
        main.restart();
        main.run_for(std::chrono::milliseconds(5));
    }

    PsrResult psr(const std::vector<std::string>& args, PsrOptions options = {}) {
        // The port is always the one the server bound, whatever options the caller passed.
        options.port = server->boundPort();
        // runPsr is handed pump, so the server's context runs on this thread while the psr process
        // waits for its replies.
        return runPsr(home, args, options, [this] { pump(); });
    }

    // One run of psr and all it must give back.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };

    void expectRun(const Case& c) {
        // Every Case has at least two words, and the trace shows the first two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        PsrResult result = psr(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }

    void pair() {
        // Pairs with the code the registry holds now. A failing ASSERT returns only from this
        // helper, so the calling test goes on.
        PsrResult paired = psr({"pair", server->registry().pairingCode()});
        ASSERT_EQ(paired.status, 0) << paired.err;
        ASSERT_EQ(paired.out, "Paired. Token saved to " + home.tokenPath() + "\n");
    }

    TempHome home;
    std::string appDir = home.path() + "/app";
    asio::io_context main;
    // Keeps run_for from returning early when no handler is pending, so each pump lasts its full 5
    // milliseconds.
    asio::executor_work_guard<asio::io_context::executor_type> busy = asio::make_work_guard(main);
    std::shared_ptr<TestHost> host;
    std::unique_ptr<LocalServer> server;
    std::string mailId;
};

}  // namespace

TEST_F(EndToEnd, PairedCommandsReadTheVault) {
    pair();
    // Pairing adds exactly one client to the registry.
    ASSERT_EQ(server->registry().clients().size(), 1u);
    EXPECT_TRUE(server->registry().clients()[0].name.starts_with("psr CLI on "));

    PsrResult list = psr({"list", "bank"});
    EXPECT_EQ(list.status, 0) << list.err;
    // The list shows the title padded to a fixed width. Finding no "w\n" shows that the password
    // of Bank (work) is not printed.
    EXPECT_NE(list.out.find("  Bank (work)                   \n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("w\n"), std::string::npos);  // no passwords

    // Title and field lookups ignore case, an item id works in place of a title, and read without
    // a field returns the password.
    for (const Case& c : std::vector<Case>{
             {{"get", "Mail"}, 0, "mail-pw\n", ""},
             {{"get", "mail", "username"}, 0, "anna@example.com\n", ""},
             {{"get", "Stripe", "CREDENTIAL"}, 0, "sk_live_1\n", ""},
             {{"get", mailId, "password"}, 0, "mail-pw\n", ""},
             {{"read", "psr://Stripe/credential"}, 0, "sk_live_1\n", ""},
             {{"read", "psr://stripe"}, 0, "stripe-pw\n", ""},
             {{"get", "Nothing"}, 1, "", "No item matches “Nothing”.\n"},
             {{"get", "Stripe", "nope"}, 1, "", "Field not found.\n"},
         })
        expectRun(c);

    // An ambiguous query fails and lists every match on its own indented line.
    PsrResult several = psr({"get", "bank"});
    EXPECT_EQ(several.status, 1);
    EXPECT_TRUE(several.err.starts_with("Several items match “bank”:\n  ")) << several.err;
    EXPECT_NE(several.err.find("  Bank (work)\n"), std::string::npos);
    EXPECT_NE(several.err.find("  Bank (home)\n"), std::string::npos);

    PsrResult totp = psr({"totp", "Mail"});
    EXPECT_EQ(totp.status, 0) << totp.err;
    // A one-time code is six digits followed by the newline at index 6.
    EXPECT_EQ(totp.out.size(), 7u) << totp.out;  // six digits and a newline
    EXPECT_EQ(totp.out.find_first_not_of("0123456789"), 6u) << totp.out;
}

// Search text reaches the app as typed: `&`, `=`, `#`, `+`, `%` and spaces
// in it neither end the value nor change it.
TEST_F(EndToEnd, SearchTextIsSearchedAsTyped) {
    // The titles contain characters that URL queries and encodings treat specially, and the last
    // one also has non-ASCII letters.
    const std::string vaultId = host->vault->payload().vaults.front().id;
    for (auto [title, password] :
         std::vector<std::pair<std::string, std::string>>{{"Bank&Trust", "bt-pw"},
                                                          {"A=B", "ab-pw"},
                                                          {"C#", "csharp-pw"},
                                                          {"1+1", "plus-pw"},
                                                          {"100% sure", "percent-pw"},
                                                          {"Café Zürich", "cafe-pw"}}) {
        Item item = Item::make(vaultId, ItemCategory::login, title, Clock::system().now());
        item.setField("password", password, FieldKind::concealed);
        host->vault->add(item);
    }
    pair();
    // "Nothing&q=Stripe" matches nothing, which shows & and = were not split off as query
    // parameters. "café zürich" finds "Café Zürich", so case folding works beyond ASCII. A
    // reference is percent-decoded, with %26 giving &. list with no match prints nothing and still
    // succeeds.
    for (const Case& c : std::vector<Case>{
             {{"get", "Nothing&q=Stripe"}, 1, "", "No item matches “Nothing&q=Stripe”.\n"},
             {{"get", "Bank&Trust"}, 0, "bt-pw\n", ""},
             {{"get", "a=b"}, 0, "ab-pw\n", ""},
             {{"get", "C#"}, 0, "csharp-pw\n", ""},
             {{"get", "1+1"}, 0, "plus-pw\n", ""},
             {{"get", "100% sure"}, 0, "percent-pw\n", ""},
             {{"get", "café zürich"}, 0, "cafe-pw\n", ""},
             {{"read", "psr://Bank%26Trust"}, 0, "bt-pw\n", ""},
             {{"list", "a&b"}, 0, "", ""},
         })
        expectRun(c);
}

TEST_F(EndToEnd, RunGivesTheChildResolvedSecretsAndReturnsItsStatus) {
    pair();
    // The child's standard output reaches psr's standard output, and the child's exit status 7
    // becomes psr's.
    PsrResult result = psr({"run", "--", "sh", "-c", "printf %s \"$API_KEY\"; exit 7"},
                           PsrOptions::withEnvironment({"API_KEY=psr://Stripe/credential"}));
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.out, "sk_live_1");
    EXPECT_EQ(result.err, "");
}

TEST_F(EndToEnd, LockedVaultIsReported) {
    pair();
    // Locking after pairing makes get fail with the locked message, while status still answers
    // with JSON.
    host->lock();
    PsrResult result = psr({"get", "Mail"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "The vault is locked. Unlock Palisor and try again.\n");
    PsrResult status = psr({"status"});
    EXPECT_EQ(status.status, 0);
    Json object = JsonText::parse(status.out);
    EXPECT_EQ(object["locked"], true);
    EXPECT_EQ(object["app"], "Palisor");
}

TEST_F(EndToEnd, McpBridgeCopiesTheServersReplies) {
    pair();
    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})";
    // The input mixes an initialize request, a notification, blank and white-space lines, text
    // that is not JSON, a JSON array, and a ping with a string id. Only the two requests that
    // carry an id produce a line of output.
    PsrResult result = psr(
        {"mcp"}, PsrOptions::withInput(initialize + "\n" +
                                       R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                       "\n\n  \nnot json\n[1,2]\n" +
                                       R"({"jsonrpc":"2.0","id":"abc","method":"ping"})"
                                       "\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");

    // The same initialize sent straight to the server answers the same bytes.
    std::optional<std::string> token = readFile(home.tokenPath());
    // The direct request runs on another thread because this thread must keep pumping the server's
    // context until the request finishes.
    auto direct = std::async(std::launch::async, [&] {
        return HttpClient::exchange(
            {"POST",
             "/mcp",
             {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}},
             initialize},
            server->boundPort(), std::chrono::seconds(10));
    });
    // wait_for with a zero timeout only polls, so pumping continues until the reply has arrived.
    while (direct.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        pump();
    HttpClient::Result expected = direct.get();
    ASSERT_EQ(expected.status, 200);
    // psr's output is the server's initialize body followed by the ping's reply, each on its own
    // line.
    EXPECT_EQ(result.out, expected.body + "\n" +
                              R"({"id":"abc","jsonrpc":"2.0","result":{}})"
                              "\n");
}

TEST_F(EndToEnd, McpBridgeWithoutTokenSaysNotPaired) {
    // Without a token, psr answers the request itself with a JSON-RPC error under the same id and
    // exits 0. The replies are compared as parsed JSON, so key order does not matter.
    PsrResult result =
        psr({"mcp"}, PsrOptions::withInput(R"({"jsonrpc":"2.0","id":"x","method":"ping"})"
                                           "\n"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(
        JsonText::parse(result.out),
        JsonText::parse(
            R"({"jsonrpc":"2.0","id":"x","error":{"code":-32000,)"
            R"("message":"The psr CLI is not paired. Ask the user to run `psr pair <code>`."}})"));
}
