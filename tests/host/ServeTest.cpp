// palisor serve end to end: the real app on port 7878 with the real psr,
// its bridge, other palisor processes and plain HTTP requests, all in the
// test program's private network namespace.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "HostHarness.h"
#include "core/common/Json.h"
#include "tests/support/PrivateNetwork.h"

namespace {

// Every command that is given --password-stdin reads this one line.
const std::string stdinPassword = testPassword + "\n";

// A vault with the demo items, "Staging Server" shared with agents.
class ServedVault : public ::testing::Test {
  protected:
    // Each test gets a vault holding the demo items, with one item shared with agents; the bridge
    // and agent tests depend on that being the only shared one.
    void SetUp() override {
        REQUIRE_PRIVATE_NETWORK();
        initVault(home);
        ASSERT_EQ(command({"import", PALISOR_DEMO_ITEMS}).status, 0);
        ASSERT_EQ(command({"agent-access", "Staging Server", "on"}).status, 0);
    }
    // Args are taken by value, so adding --password-stdin leaves the caller's list alone.
    RunResult command(std::vector<std::string> args) {
        args.push_back("--password-stdin");
        return palisor(home, args, stdinPassword);
    }
    // The first line of standard output after `from` bytes that holds `text`.
    static std::string lineWith(const std::string& output, const std::string& text,
                                std::size_t from = 0) {
        // Finds the text, walks back to the newline before it and cuts to the next one. For "a\nbc
        // cli x\n" and "cli": at is 5, the newline is at 1, so start is 2 and the line is "bc  cli
        // x". With no newline after it, substr takes everything to the end.
        std::size_t at = output.find(text, from);
        if (at == std::string::npos) return "";
        std::size_t start = output.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        return output.substr(start, output.find('\n', at) - start);
    }

    TestHome home;
};

TEST_F(ServedVault, PsrReachesTheVaultThroughTheApp) {
    auto server = serve(home);
    // The first pairing code shown is six digits.
    std::string firstCode = server->lineAfter("Pairing code: ");
    EXPECT_TRUE(std::regex_match(firstCode, std::regex("[0-9]{6}"))) << firstCode;
    pairPsr(home, *server);
    // The code is used up; the app shows the next one.
    ASSERT_TRUE(server->waitFor("Pairing code: ", false, server->out().find(firstCode) + 6));

    RunResult status = psr(home, {"status"});
    Json statusJson = JsonText::parse(status.out);
    EXPECT_EQ(statusJson["locked"], false);
    EXPECT_EQ(statusJson["vault"], "Main");
    // All four autofill switches are on by default.
    EXPECT_EQ(statusJson["autofill"],
              Json::parse(R"({"generate": true, "inlineMenu": true, "offerSave": true,
                              "oneTimeCodes": true})"));
    // A switch changed while the app runs shows at the next status request.
    ASSERT_EQ(palisor(home, {"settings", "autofill.generate", "false"}).status, 0);
    // The setting is changed by a separate process without the password and is reflected in the
    // running app's next status.
    EXPECT_EQ(JsonText::parse(psr(home, {"status"}).out)["autofill"]["generate"], false);
    // One version, the same wherever it is shown.
    for (std::string word : {"--version", "version"})
        EXPECT_EQ(palisor(home, {word}).out,
                  "palisor " + statusJson["version"].get<std::string>() + "\n");

    RunResult listed = psr(home, {"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  GitHub"), std::string::npos);
    EXPECT_NE(listed.out.find("  demo-octocat\n"), std::string::npos);

    EXPECT_EQ(psr(home, {"get", "GitHub"}).out, "Demo-Horse-Battery-42\n");
    EXPECT_EQ(psr(home, {"get", "github", "username"}).out, "demo-octocat\n");
    EXPECT_TRUE(std::regex_match(psr(home, {"totp", "GitHub"}).out, std::regex("[0-9]{6}\n")));
    // Twenty-four characters plus the newline.
    EXPECT_EQ(psr(home, {"generate", "--length", "24"}).out.size(), 25u);
    EXPECT_EQ(psr(home, {"read", "psr://Stripe/password"}).out,
              "sk_test_DEMO4eC39HqLyjWDarjtT1zdp7dc\n");
    RunResult ran = run(home, "/bin/sh",
                        {"-c", std::string("API_KEY=psr://Stripe exec ") + PSR_BINARY +
                                   " run -- printenv API_KEY"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "sk_test_DEMO4eC39HqLyjWDarjtT1zdp7dc\n");

    // One activity line per API action.
    EXPECT_TRUE(server->waitFor("test psr: read item (GitHub)"));
    EXPECT_TRUE(server->waitFor("test psr: listed items (all)"));
}

// psr's bash completion offers the titles of the running app's items.
TEST_F(ServedVault, BashCompletesItemTitlesThroughTheApp) {
    auto server = serve(home);
    pairPsr(home, *server);
    // The directory of this build's psr goes first on PATH, so the completion script asks this
    // build's psr for titles.
    std::string psrDirectory =
        std::string(PSR_BINARY).substr(0, std::string(PSR_BINARY).rfind('/'));
    auto complete = [&](const std::string& word) {
        return run(home, "/bin/bash",
                   {"-c",
                    "PATH=\"$2:$PATH\"; source \"$1\"; COMP_WORDS=(psr get \"$3\"); COMP_CWORD=2; "
                    "_psr; printf '%s\\n' \"${COMPREPLY[@]}\"",
                    "bash", std::string(PALISOR_COMPLETIONS) + "/psr.bash", psrDirectory, word})
            .out;
    };
    EXPECT_EQ(complete("Git"), "GitHub\n");
    // A title with a space is offered with the space escaped by a backslash, as bash needs it.
    EXPECT_EQ(complete("Stag"), "Staging\\ Server\n");
}

TEST_F(ServedVault, McpBridgeSeesOnlyItemsSharedWithAgents) {
    auto server = serve(home);
    pairPsr(home, *server);
    // Four messages: the notification gets no reply, so three replies are expected, one each for
    // initialize, tools/list and the search call.
    RunResult bridge =
        psr(home, {"mcp"},
            "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n"
            "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n"
            "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":"
            "{\"name\":\"search_items\",\"arguments\":{}}}\n");
    EXPECT_EQ(bridge.status, 0) << bridge.err;
    std::vector<Json> replies;
    std::istringstream lines(bridge.out);
    for (std::string line; std::getline(lines, line);)
        replies.push_back(JsonText::parse(line));
    ASSERT_EQ(replies.size(), 3u) << bridge.out;
    EXPECT_EQ(replies[0]["result"]["serverInfo"]["name"], "Palisor");
    EXPECT_EQ(replies[1]["result"]["tools"].size(), 7u);
    const Json& result = replies[2]["result"];
    EXPECT_EQ(result["isError"], false);
    std::string text = result["content"][0]["text"];
    EXPECT_NE(text.find("Staging Server"), std::string::npos) << text;
    // A demo item that is not shared with agents must not appear in the search result.
    EXPECT_EQ(text.find("GitHub"), std::string::npos) << text;
}

TEST_F(ServedVault, PicksUpChangesOfOtherProcessesWithoutLosingItsOwn) {
    auto server = serve(home);
    std::string token = pairPsr(home, *server);
    std::string csv = home.path() + "/late.csv";
    std::ofstream(csv) << "title,username,password\nLate Arrival,late,pw-late\n";

    // The import is done by another palisor process while the app runs; psr then finds the item
    // through the app.
    ASSERT_EQ(command({"import", csv}).status, 0);
    EXPECT_EQ(psr(home, {"get", "Late Arrival"}).out, "pw-late\n");

    // The app saves an item of its own; the item imported meanwhile stays.
    HttpReply created =
        http("POST", "/v1/items", R"({"title":"From API","password":"api-pw"})", token);
    // 201 means the item was created; the list from a separate process must hold both it and the
    // imported item, so the app's save kept the other process's change.
    EXPECT_EQ(created.status, 201) << created.body;
    RunResult listed = command({"list"});
    EXPECT_NE(listed.out.find("  From API\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("  Late Arrival\n"), std::string::npos) << listed.out;

    ASSERT_EQ(command({"trash", "Late Arrival"}).status, 0);
    // Trashing from another process also reaches the app's view.
    EXPECT_EQ(psr(home, {"list"}).out.find("Late Arrival"), std::string::npos);
}

// Any paired client can store titles holding terminal control sequences:
// lists and messages show them escaped, psr hands the values over exactly.
TEST_F(ServedVault, StoredControlCharactersAreShownEscaped) {
    auto server = serve(home);
    std::string token = pairPsr(home, *server);
    // The title carries an ESC sequence and a right-to-left override; the password carries an ESC
    // too.
    HttpReply created = http("POST", "/v1/items",
                             R"({"title":"Evil\u001b[2J\u202e","password":"p\u001b[0m"})", token);
    ASSERT_EQ(created.status, 201) << created.body;
    const std::string shown = R"(Evil\x1b[2J\u202e)";
    RunResult listed = command({"list"});
    EXPECT_NE(listed.out.find("  " + shown + "\n"), std::string::npos) << listed.out;
    EXPECT_NE(psr(home, {"list", "evil"}).out.find(shown), std::string::npos);
    // "Evil" is not an exact title, so the command fails with status 1, and its message lists the
    // stored title, escaped, as a line indented by two spaces.
    RunResult near = command({"agent-access", "Evil", "on"});
    EXPECT_EQ(near.status, 1);
    EXPECT_NE(near.err.find("  " + shown + "\n"), std::string::npos) << near.err;
    // psr prints the stored value byte for byte, ESC included.
    EXPECT_EQ(psr(home, {"get", "evil"}).out, "p\x1b[0m\n");
    // No raw ESC reaches the list, the error message or the app's output.
    for (const std::string& text : {listed.out, near.err, server->out()})
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
}

TEST_F(ServedVault, LocksWhenIdleAndAnswers423) {
    // Zero turns auto-lock off; one minute is reported in the singular.
    ASSERT_EQ(command({"settings", "autoLockMinutes", "0"}).status, 0);
    EXPECT_TRUE(serve(home)->waitFor("Auto-lock is off."));
    ASSERT_EQ(command({"settings", "autoLockMinutes", "1"}).status, 0);
    EXPECT_TRUE(serve(home)->waitFor("Locks after 1 minute without use."));

    // A minute is long for a test: the override locks sooner.
    auto server = serve(home, {"--auto-lock-seconds", "1"});
    ASSERT_TRUE(server->waitFor("Locks after 1 second without use."));
    std::string token = pairPsr(home, *server);
    ASSERT_TRUE(server->waitFor("Locked after 1 second without use."));

    HttpReply items = http("GET", "/v1/items", "", token);
    // 423 is the answer to every request for items while the vault is locked.
    EXPECT_EQ(items.status, 423);
    EXPECT_EQ(JsonText::parse(items.body)["error"],
              "The vault is locked. Unlock Palisor and try again.");
    // Status needs no token and still answers while the vault is locked.
    EXPECT_EQ(JsonText::parse(http("GET", "/v1/status").body)["locked"], true);
    // Without a terminal nobody types the password here: another terminal can.
    EXPECT_TRUE(server->waitFor("asked for it. Unlock it with “palisor unlock”."));
    RunResult listed = psr(home, {"list"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "The vault is locked. Unlock Palisor and try again.\n");
    // Generating needs no vault.
    EXPECT_EQ(psr(home, {"generate"}).status, 0);
}

TEST_F(ServedVault, ConsoleListsAndRevokesClients) {
    auto server = serve(home);
    pairPsr(home, *server);
    ASSERT_EQ(psr(home, {"list"}).status, 0);

    // Marking the output length makes the wait and the search look only at what follows the
    // "clients" command.
    std::size_t mark = server->out().size();
    server->send("clients");
    ASSERT_TRUE(server->waitFor("  cli  test psr  paired ", false, mark));
    std::string line = lineWith(server->out(), "  cli  test psr", mark);
    // The client's id is the first field of its line.
    std::string id = line.substr(0, line.find(' '));
    EXPECT_NE(line.find("last used 20"), std::string::npos) << line;

    server->send("revoke " + id);
    ASSERT_TRUE(server->waitFor("Revoked “test psr”."));
    RunResult refused = psr(home, {"list"});
    EXPECT_EQ(refused.status, 1);
    // After the revoke, the old token is refused as unpaired.
    EXPECT_EQ(refused.err, "Not paired. Pair this client first.\n");

    server->send("lock");
    ASSERT_TRUE(server->waitFor("Locked."));
    server->send("quit");
    // Quitting from the console ends the app with status 0.
    EXPECT_EQ(server->wait(), 0);
}

TEST_F(ServedVault, PairingRequestsWaitForTheConsoleAndKindsCanBeDisabled) {
    auto server = serve(home, {"--disable", "extension"});
    HttpReply browser = http("POST", "/v1/pair", R"({"kind":"extension","name":"Browser"})");
    // A kind disabled on the command line is refused at once with 403.
    EXPECT_EQ(browser.status, 403);
    EXPECT_EQ(JsonText::parse(browser.body)["error"],
              "Browser connections are turned off in Palisor → Settings → Browser.");

    HttpReply asked = http("POST", "/v1/pair", R"({"kind":"agent","name":"Robot"})");
    // A pairing request without a code is accepted with 202 and a requestId; polling it keeps
    // answering 202 until the console decides.
    ASSERT_EQ(asked.status, 202) << asked.body;
    std::string id = JsonText::parse(asked.body)["requestId"];
    EXPECT_TRUE(server->waitFor("Connection request " + id + " from “Robot” (agent)"));
    EXPECT_EQ(http("GET", "/v1/pair/" + id).status, 202);
    server->send("approve " + id);
    ASSERT_TRUE(server->waitFor("Approved “Robot”."));
    HttpReply approved = http("GET", "/v1/pair/" + id);
    ASSERT_EQ(approved.status, 200);
    // Once the request is approved, the poll answers 200 and hands over the token.
    std::string token = JsonText::parse(approved.body)["token"];

    // An agent sees only the items shared with agents.
    Json items = JsonText::parse(http("GET", "/v1/items", "", token).body);
    ASSERT_EQ(items.size(), 1u) << items.dump();
    EXPECT_EQ(items[0]["title"], "Staging Server");

    std::string other = JsonText::parse(
        http("POST", "/v1/pair", R"({"kind":"agent","name":"Other"})").body)["requestId"];
    server->send("deny " + other);
    ASSERT_TRUE(server->waitFor("Declined “Other”."));
    // A declined request answers 403 when polled.
    EXPECT_EQ(http("GET", "/v1/pair/" + other).status, 403);

    // Names come from clients: no escape sequence reaches the user's terminal.
    http("POST", "/v1/pair", R"({"kind":"agent","name":"Evil\u001b[2J"})");
    // A client-given name is shown with its ESC escaped, and no raw ESC appears in the output.
    EXPECT_TRUE(server->waitFor("from “Evil\\x1b[2J” (agent)"));
    EXPECT_EQ(server->out().find('\x1b'), std::string::npos);
}

TEST_F(ServedVault, PairedClientsSurviveAKillAndRestart) {
    {
        auto server = serve(home);
        pairPsr(home, *server);
        ASSERT_EQ(psr(home, {"list"}).status, 0);
        server->signal(SIGKILL);
        // A SIGKILL gives no chance to clean up; the wait reports 128 plus the signal number.
        EXPECT_EQ(server->wait(), 128 + SIGKILL);
    }
    auto again = serve(home);
    // The new app accepts psr's old pairing without pairing again, so pairings persist across the
    // kill.
    RunResult listed = psr(home, {"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("  GitHub"), std::string::npos);
}

TEST_F(ServedVault, StopsCleanlyOnSignalsAndRefusesATakenPort) {
    // Both SIGINT and SIGTERM end the app with status 0 after it prints "Stopped.".
    for (int number : {SIGINT, SIGTERM}) {
        auto server = serve(home);
        if (number == SIGINT) {
            // While the first app holds port 7878, a second serve fails with status 1 and names
            // the address.
            RunResult second = command({"serve"});
            EXPECT_EQ(second.status, 1);
            EXPECT_NE(second.err.find("Could not listen on 127.0.0.1:7878"), std::string::npos)
                << second.err;
        }
        server->signal(number);
        EXPECT_EQ(server->wait(), 0) << number;
        EXPECT_NE(server->out().find("Stopped."), std::string::npos);
    }
}

TEST_F(ServedVault, AsksAtTheTerminalWithoutEchoingPasswords) {
    // The third argument runs the app at a terminal; prompts are awaited with waitFor's second
    // argument true, on the error stream.
    auto server = serve(home, {}, true);
    HttpReply asked = http("POST", "/v1/pair", R"({"kind":"extension","name":"Browser"})");
    ASSERT_EQ(asked.status, 202);
    std::string id = JsonText::parse(asked.body)["requestId"];
    ASSERT_TRUE(server->waitFor("Connection request " + id + " from “Browser” (extension)"));
    // The server keeps answering while the request waits.
    EXPECT_EQ(http("GET", "/v1/pair/" + id).status, 202);
    server->send("approve " + id);
    ASSERT_TRUE(server->waitFor("Approved “Browser”."));
    HttpReply approved = http("GET", "/v1/pair/" + id);
    ASSERT_EQ(approved.status, 200);
    std::string token = JsonText::parse(approved.body)["token"];

    server->send("lock");
    ASSERT_TRUE(server->waitFor("Locked."));
    // Mark the error output before the request, so the prompt it causes is found after the mark.
    std::size_t mark = server->err().size();
    // The first request for the locked vault prompts at the terminal, naming the client; requests
    // keep getting 423 until the password is typed.
    EXPECT_EQ(http("GET", "/v1/items", "", token).status, 423);
    ASSERT_TRUE(server->waitFor(
        "“Browser” asks for the vault, which is locked.\nMaster password: ", true, mark));
    EXPECT_EQ(http("GET", "/v1/items", "", token).status, 423);
    server->send(testPassword);
    ASSERT_TRUE(server->waitFor("Unlocked “Main”."));
    EXPECT_EQ(http("GET", "/v1/items", "", token).status, 200);
    // The password typed at the prompt is not shown back on the terminal.
    EXPECT_EQ(server->echo().find(testPassword), std::string::npos) << server->echo();
}

// Connection requests are shown, one line each, and ask nothing: every
// command, quit included, works while they wait.
TEST_F(ServedVault, RequestsNeverStandBetweenTheUserAndTheConsole) {
    auto server = serve(home, {}, true);
    for (std::string name : {"One", "Two", "Three"})
        ASSERT_EQ(http("POST", "/v1/pair", R"({"kind":"agent","name":")" + name + R"("})").status,
                  202);
    ASSERT_TRUE(server->waitFor("from “Three” (agent)"));
    // Pending requests never ask a yes/no question at the console.
    EXPECT_EQ(server->err().find("[y/n]"), std::string::npos);
    // A bare "y" is not taken as an answer to a request but as an unknown command.
    server->send("y");
    ASSERT_TRUE(server->waitFor("Unknown command."));
    server->send("deny all");
    // "deny all" declines every pending request at once and reports how many.
    ASSERT_TRUE(server->waitFor("Declined 3 connection requests."));
    http("POST", "/v1/pair", R"({"kind":"agent","name":"Four"})");
    // Requests made after the mass deny are still shown.
    ASSERT_TRUE(server->waitFor("from “Four” (agent)"));
    server->send("quit");
    EXPECT_EQ(server->wait(), 0);
}

// What is typed or piped at the console is never shown again: an unknown
// line may be a password given at the wrong moment, and standard output ends
// up in logs. Only after "unlock" is the next line a password.
TEST_F(ServedVault, TheConsoleNeverRepeatsWhatItWasGiven) {
    // Runs once with piped input and once at a terminal.
    for (bool terminal : {false, true}) {
        auto server = serve(home, {}, terminal);
        const std::string stray = "hunter2-correct-horse";
        server->send(stray);
        // An unknown line is answered without being quoted back.
        ASSERT_TRUE(server->waitFor("Unknown command. Type “help” for the commands."));
        server->send("lock");
        ASSERT_TRUE(server->waitFor("Locked."));
        std::size_t mark = server->err().size();
        server->send("unlock");
        // Only at a terminal is a prompt shown after "unlock"; with piped input the next line is
        // simply read as the password.
        if (terminal) {
            ASSERT_TRUE(server->waitFor("Master password: ", true, mark));
        }
        server->send(testPassword);
        ASSERT_TRUE(server->waitFor("Unlocked “Main”.")) << server->out();
        server->send("quit");
        EXPECT_EQ(server->wait(), 0);
        // Neither output stream holds the stray line or the password, in either mode.
        for (const std::string& secret : {stray, testPassword}) {
            EXPECT_EQ(server->out().find(secret), std::string::npos) << terminal << server->out();
            EXPECT_EQ(server->err().find(secret), std::string::npos) << terminal << server->err();
        }
        if (terminal) {
            EXPECT_EQ(server->echo().find(testPassword), std::string::npos);
        }
    }
}

}  // namespace
