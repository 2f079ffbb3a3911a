// The command word, usage messages, and what every command does when psr is
// not paired or the app is not running.
#include <gtest/gtest.h>

#include "PsrHarness.h"

namespace {

// The full help text, compared byte for byte with standard output, that psr prints for help,
// --help, no command or an unknown one.
const std::string usage =
    "psr — Palisor command line\n"
    "\n"
    "  psr pair <code> [--name NAME]      pair with the app (code in Settings → Browser & Agents)\n"
    "  psr status                         app running / locked?\n"
    "  psr list [query]                   list items (no secrets)\n"
    "  psr get <item> [field]             print a field (default: password)\n"
    "  psr totp <item>                    current one-time code\n"
    "  psr generate [--words N] [--length N] [--no-symbols]\n"
    "  psr read \"psr://Item/field\"        resolve a secret reference\n"
    "  psr run -- <cmd…>                  run with psr:// env vars resolved, e.g. "
    "API_KEY=psr://Stripe/credential psr run -- ./deploy\n"
    "  psr mcp                            MCP server (stdio) for Claude Desktop, ChatGPT, Cursor\n";

// The message that every command needing a token fails with when no usable token is on file.
const std::string notPaired =
    "Not paired. Open Palisor → Settings → Browser & Agents and run: psr pair <code>\n";
// What psr reports when nothing listens on its port; "Connection refused" is the standard system
// error text for that case.
const std::string notRunning = "Palisor isn't running (Connection refused). Open the app first.\n";

}  // namespace

// Command words are matched exactly as written: "List" and "STATUS" are unknown and get the help
// text. So do no arguments at all and an unknown word followed by an argument. Every case exits 0
// with nothing on standard error.
TEST(Dispatch, UnknownOrMissingCommandPrintsUsage) {
    TempHome home;
    for (std::vector<std::string> args : {std::vector<std::string>{},
                                          {"help"},
                                          {"--help"},
                                          {"List"},
                                          {"STATUS"},
                                          {"frobnicate", "x"}}) {
        PsrResult result = runPsr(home, args);
        // The trace names the first argument, or "(none)" for the empty case.
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, usage);
        EXPECT_EQ(result.err, "");
    }
}

// With a token on file, a command missing its required arguments fails with its own one-line
// usage. run also needs "--" and a command after it, so "run echo hi" is refused as well.
TEST(Dispatch, MissingArgumentsPrintTheCommandsUsage) {
    TempHome home;
    home.writeToken("tok");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{"pair"}, "Usage: psr pair <code>\n"},
             {{"get"}, "Usage: psr get <item> [field]\n"},
             {{"totp"}, "Usage: psr totp <item>\n"},
             {{"read"}, "Usage: psr read \"psr://Item/field\"\n"},
             {{"run"}, "Usage: psr run -- <command> [args]\n"},
             {{"run", "--"}, "Usage: psr run -- <command> [args]\n"},
             {{"run", "echo", "hi"}, "Usage: psr run -- <command> [args]\n"},
         }) {
        // The second word tells the run cases apart; cases with a single word use the first.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        PsrResult result = runPsr(home, c.args);
        expectFailure(result, c.message);
    }
}

// Nothing is sent without a token: the server sees no request at all. A token
// file holding only white space, or bytes that are not text, is no token.
TEST(Dispatch, CommandsNeedingTheTokenStopBeforeSendingWhenNotPaired) {
    // The server answers any request with 200, yet it must receive nothing at all.
    ScriptedServer server([](const Received&) { return json(200, "{}"); });
    // Three token states are tried: no file, a file of white space only, and a file of bytes that
    // are not text.
    for (std::optional<std::string> tokenFile :
         {std::optional<std::string>{}, {" \n\t\n"}, {"\xff\xfe"}}) {
        TempHome home;
        if (tokenFile) home.writeToken(*tokenFile);
        // Each of these commands sends a request to the app, so each must stop at the token check.
        for (std::vector<std::string> args : {std::vector<std::string>{"list"},
                                              {"list", "mail"},
                                              {"get", "Mail"},
                                              {"totp", "Mail"},
                                              {"generate"},
                                              {"read", "psr://Mail/password"}}) {
            SCOPED_TRACE(args[0]);
            PsrResult result = runPsr(home, args);
            expectFailure(result, notPaired);
        }
        PsrResult run = runPsr(home, {"run", "--", "sh", "-c", "echo started"},
                               PsrOptions::withEnvironment({"API_KEY=psr://Stripe/credential"}));
        expectFailure(run, notPaired);
    }
    EXPECT_TRUE(server.received().empty());
}

// A token is on file but nothing listens. Every command that sends, including pair, reports the
// connection refusal.
TEST(Dispatch, EveryCommandThatSendsReportsTheAppNotRunning) {
    TempHome home;
    home.writeToken("tok");
    for (std::vector<std::string> args : {std::vector<std::string>{"pair", "123456"},
                                          {"status"},
                                          {"list"},
                                          {"get", "Mail"},
                                          {"totp", "Mail"},
                                          {"generate"},
                                          {"read", "psr://Mail"}}) {
        SCOPED_TRACE(args[0]);
        PsrResult result = runPsr(home, args);
        expectFailure(result, notRunning);
    }
}

TEST(Dispatch, ReadPrintsTextThatIsNotAReferenceWithoutAsking) {
    TempHome home;  // not paired and no app: nothing is needed
    for (std::string text : {"hello", "PSR://Mail", " psr://Mail", ""}) {
        PsrResult result = runPsr(home, {"read", text});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, text + "\n");
        EXPECT_EQ(result.err, "");
    }
}

// References with nothing but slashes after the scheme name no item and are refused, with the text
// quoted in the message.
TEST(Dispatch, ReferenceNamingNoItemIsRefused) {
    TempHome home;
    home.writeToken("tok");
    for (std::string text : {"psr://", "psr:///", "psr:////"}) {
        PsrResult result = runPsr(home, {"read", text});
        expectFailure(result, "The reference “" + text + "” names no item.\n");
    }
}
