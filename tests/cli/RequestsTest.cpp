// The requests psr sends and how it reads the replies: pair, status, list,
// generate, error replies and the HTTP framing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PsrHarness.h"
#include "cli/Commands.h"
#include "core/common/Json.h"

namespace {

// Keeps only the permission bits, so a regular file created as 0100600 yields 0600. A failed stat
// yields 0, so a missing file fails the later EXPECT_EQ against 0600 instead of stopping the test.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(Pair, SendsCodeNameAndKindThenStoresThePrivateToken) {
    TempHome home;
    ScriptedServer server([](const Received&) { return json(200, R"({"token":"t0k-en"})"); });
    // With a umask of 0, a file created with the usual 0666 would stay 0666. The 0600 checked
    // below therefore shows that psr sets the mode itself. The old mask is put back right after
    // the run.
    mode_t oldMask = ::umask(0);  // the file must be private whatever the umask
    PsrResult result = runPsr(home, {"pair", "123456", "--name", "Laptop"});
    ::umask(oldMask);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Paired. Token saved to " + home.tokenPath() + "\n");
    EXPECT_EQ(result.err, "");

    auto requests = server.received();
    ASSERT_EQ(requests.size(), 1u);
    expectSent(requests[0], "POST", "/v1/pair", std::nullopt);
    // Comparing parsed JSON makes key order and spacing irrelevant; only the three fields and
    // their values count.
    EXPECT_EQ(JsonText::parse(requests[0].body),
              JsonText::parse(R"({"code":"123456","name":"Laptop","kind":"cli"})"));

    // The stored file holds exactly the token string from the reply, with no newline added.
    EXPECT_EQ(readFile(home.tokenPath()), "t0k-en");
    EXPECT_EQ(modeOf(home.tokenPath()), 0600u);
    // Exactly one entry in the Palisor directory, which must be the token file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.dataHome() + "/Palisor"),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
}

// A single server answers every case, and each case checks the last recorded request. The first
// argument after "pair" is taken as the code even when it is "--name", and "Laptop" still becomes
// the name. A trailing "--name" with no value falls back to the default name. When "--name" is
// repeated, the first value wins.
TEST(Pair, NameOptionAndDefaultName) {
    TempHome home;
    ScriptedServer server([](const Received&) { return json(200, R"({"token":"t"})"); });
    struct Case {
        std::vector<std::string> args;
        std::string code;
        std::optional<std::string> name;  // nullopt: the default name
    };
    for (const Case& c : std::vector<Case>{
             {{"pair", "--name", "Laptop"}, "--name", "Laptop"},
             {{"pair", "123456", "--name"}, "123456", std::nullopt},
             {{"pair", "123456"}, "123456", std::nullopt},
             {{"pair", "1", "--name", "Work", "--name", "Other"}, "1", "Work"},
         }) {
        // ASSERT ends the whole test at the first case psr rejects, because the following lines
        // would otherwise read an older request.
        ASSERT_EQ(runPsr(home, c.args).status, 0);
        Json body = JsonText::parse(server.received().back().body);
        EXPECT_EQ(body["code"], c.code);
        std::string name = body["name"];
        if (c.name) {
            EXPECT_EQ(name, *c.name);
        } else {
            // The default name is "psr CLI on " followed by at least one more character, checked
            // on the next line.
            EXPECT_TRUE(name.starts_with("psr CLI on ")) << name;
            EXPECT_GT(name.size(), std::string("psr CLI on ").size());
        }
    }
}

// The reply text decides the message. A string "error" field is shown as its text. A 200 whose
// "token" is not a string, or a body that is not JSON, is shown as the raw body. An empty body
// gives an empty line.
TEST(Pair, RefusalIsReportedAndNoTokenIsStored) {
    TempHome home;
    struct Case {
        Reply reply;
        std::string message;
    };
    for (
        const Case& c : std::vector<Case>{
            {json(
                 401,
                 R"({"error":"Wrong pairing code. Open Palisor → Settings → Browser & Agents for the current code."})"),
             "Wrong pairing code. Open Palisor → Settings → Browser & Agents for the current "
             "code.\n"},
            {json(200, R"({"token":42})"), "{\"token\":42}\n"},
            {json(403, "Forbidden"), "Forbidden\n"},
            {json(500, ""), "\n"},
        }) {
        // Each case gets its own server, built inside the loop, so runPsr picks up this server's
        // port. The server stops at the end of the iteration, before the next case starts.
        ScriptedServer server([&](const Received&) { return c.reply; });
        PsrResult result = runPsr(home, {"pair", "000000"});
        expectFailure(result, c.message);
        // After every kind of refusal, no token file may exist.
        EXPECT_FALSE(std::filesystem::exists(home.tokenPath()));
    }
}

// An empty or relative XDG_DATA_HOME is ignored, as the XDG rules say: a
// relative one would put the token wherever psr happened to be started.
TEST(Pair, TokenGoesUnderHomeWhenXdgDataHomeIsEmptyOrRelative) {
    // Every value gets a fresh home, so a token left by an earlier value cannot make the checks
    // pass.
    for (std::string dataHome : {"", "relative/data", "./data", "data"}) {
        SCOPED_TRACE(dataHome);
        TempHome home;
        ScriptedServer server([](const Received&) { return json(200, R"({"token":"abc"})"); });
        PsrResult result = runPsr(home, {"pair", "123456"}, PsrOptions::withDataHome(dataHome));
        // With XDG_DATA_HOME unusable, the token goes to <home>/.local/share.
        std::string path = home.path() + "/.local/share/Palisor/cli-token";
        EXPECT_EQ(result.out, "Paired. Token saved to " + path + "\n");
        EXPECT_EQ(readFile(path), "abc");
        EXPECT_EQ(modeOf(path), 0600u);
        // The list run must read the token from that same fallback place, which its Bearer header
        // then shows.
        runPsr(home, {"list"}, PsrOptions::withDataHome(dataHome));
        EXPECT_EQ(server.received().back().header("authorization"), "Bearer abc");
    }
}

// A pairing whose token cannot be kept is no success: psr says why, and the
// status says so too.
TEST(Pair, TokenThatCannotBeSavedIsAFailure) {
    TempHome home;
    // A regular file used as XDG_DATA_HOME makes creating <blocker>/Palisor fail with ENOTDIR. The
    // message names that error as "Not a directory".
    std::string blocker = home.path() + "/not-a-directory";
    std::ofstream(blocker) << "x";
    ScriptedServer server([](const Received&) { return json(200, R"({"token":"abc"})"); });
    PsrResult result = runPsr(home, {"pair", "123456"}, PsrOptions::withDataHome(blocker));
    expectFailure(result, "Paired, but the token could not be saved to " + blocker +
                              "/Palisor/cli-token (Not a directory). Fix that and pair again.\n");
}

// Status exits 0 whatever the HTTP status and prints the body plus a newline. It sends no
// Authorization even though a token file exists. The third reply is two bytes that are not valid
// UTF-8, and psr prints only the newline for it.
TEST(Status, PrintsTheBodyWhateverTheStatusWithoutToken) {
    TempHome home;
    home.writeToken("tok");
    for (Reply reply : {json(200, R"({"app":"Palisor","locked":true,"vault":null})"),
                        json(500, R"({"error":"boom"})"),
                        Reply{200, std::string("\xff\xfe", 2), std::nullopt, 0}}) {
        ScriptedServer server([&](const Received&) { return reply; });
        PsrResult result = runPsr(home, {"status"});
        EXPECT_EQ(result.status, 0);
        bool utf8 = reply.body != std::string("\xff\xfe", 2);
        EXPECT_EQ(result.out, (utf8 ? reply.body : "") + "\n");
        auto requests = server.received();
        ASSERT_EQ(requests.size(), 1u);
        expectSent(requests[0], "GET", "/v1/status", std::nullopt);
        EXPECT_EQ(requests[0].body, "");
    }
}

// Arguments are joined with single spaces and percent-encoded as UTF-8 bytes. For example, "café
// #1" becomes caf, %C3%A9 for é, %20 for the space, then %231. An empty query sends no q at all.
// "Nothing&q=Stripe" shows that & and = cannot add a second parameter.
TEST(List, QueryIsJoinedAndPercentEncoded) {
    TempHome home;
    // The spaces and newline around the stored token are dropped: the header below expects "Bearer
    // tok-1".
    home.writeToken("  tok-1\n");
    ScriptedServer server([](const Received&) { return json(200, "[]"); });
    struct Case {
        std::vector<std::string> args;
        std::string target;
    };
    for (const Case& c : std::vector<Case>{
             {{"list"}, "/v1/items"},
             {{"list", ""}, "/v1/items"},
             {{"list", "my", "bank"}, "/v1/items?q=my%20bank"},
             {{"list", "café #1"}, "/v1/items?q=caf%C3%A9%20%231"},
             // Only letters, digits and -._~ stay as they are: anything else
             // would end the value or change its meaning.
             {{"list", "a&b=c/d?e+f%"}, "/v1/items?q=a%26b%3Dc%2Fd%3Fe%2Bf%25"},
             {{"list", "Nothing&q=Stripe"}, "/v1/items?q=Nothing%26q%3DStripe"},
             {{"list", "x#y", "1+1"}, "/v1/items?q=x%23y%201%2B1"},
             {{"list", "-._~!$'()*,;:@"}, "/v1/items?q=-._~%21%24%27%28%29%2A%2C%3B%3A%40"},
         }) {
        PsrResult result = runPsr(home, c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        expectSent(server.received().back(), "GET", c.target, "tok-1");
    }
}

// Whatever answers on the port may send control characters: shown escaped.
TEST(Status, ControlCharactersInTheBodyAreShownEscaped) {
    TempHome home;
    // The body holds a raw ESC byte. It must come out as the four characters \x1b, so the terminal
    // never receives the byte.
    ScriptedServer server([](const Received&) { return json(200, "{\"x\":\"\x1b[2J\"}"); });
    PsrResult result = runPsr(home, {"status"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "{\"x\":\"\\x1b[2J\"}\n");
}

// Each line is the id, two spaces, the title padded or cut to 28 units, two spaces and the
// username. B's 40-digit title is cut to 28. C's accented letters count one unit each. D's emoji
// needs two units, and the cut after 28 keeps only its first, which appears as U+FFFD. The last
// item has no id and non-string fields, so its line is blank fields with padding.
TEST(List, PrintsIdTitleInTwentyEightUnitsAndUsername) {
    TempHome home;
    home.writeToken("tok");
    ScriptedServer server([](const Received&) {
        return json(200, R"([
            {"id":"A","title":"Mail","username":"anna@example.com","password":"never"},
            {"id":"B","title":"0123456789012345678901234567890123456789"},
            {"id":"C","title":"Ünïcödé","username":"ü"},
            {"id":"D","title":"012345678901234567890123456😀"},
            {"title":7,"username":false}
        ])");
    });
    PsrResult result = runPsr(home, {"list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "A  Mail                          anna@example.com\n"
              "B  0123456789012345678901234567  \n"
              "C  Ünïcödé                       ü\n"
              "D  012345678901234567890123456\uFFFD  \n"
              "  " +
                  std::string(28, ' ') + "  \n");
    // The password field of an item is never printed.
    EXPECT_EQ(result.out.find("never"), std::string::npos);
}

// Stored text comes from any paired client: control characters and
// bidirectional overrides in it are shown escaped, never sent to the terminal.
TEST(List, StoredTextIsShownEscaped) {
    TempHome home;
    home.writeToken("tok");
    ScriptedServer server([](const Received&) {
        return json(200, R"([
            {"id":"A\u001b]0;x\u0007","title":"Evil\u001b[2J\r\nZ","username":"u\u202eser\u0085"},
            {"id":"B","title":"tab\there\u2066"}
        ])");
    });
    PsrResult result = runPsr(home, {"list"});
    EXPECT_EQ(result.status, 0);
    const std::string evil = R"(Evil\x1b[2J\x0d\x0aZ)", tab = R"(tab\x09here\u2066)";
    EXPECT_EQ(result.out, R"(A\x1b]0;x\x07  )" + evil + std::string(28 - evil.size(), ' ') +
                              R"(  u\u202eser\u0085)" + "\nB  " + tab +
                              std::string(28 - tab.size(), ' ') + "  \n");
}

// A string "error" field supplies the message. Otherwise the raw body is shown, escaped the same
// way as listed items. A 200 that is not an array of objects is also a failure that shows its raw
// body.
TEST(List, ErrorRepliesShowTheirText) {
    TempHome home;
    home.writeToken("tok");
    struct Case {
        Reply reply;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {json(423, R"({"error":"The vault is locked. Unlock Palisor and try again."})"),
              "The vault is locked. Unlock Palisor and try again.\n"},
             {json(401, R"({"error":"Not paired. Pair this client first."})"),
              "Not paired. Pair this client first.\n"},
             {json(502, "Bad gateway"), "Bad gateway\n"},
             {json(500, ""), "\n"},
             {json(500, R"({"error":5})"), "{\"error\":5}\n"},
             {json(500, R"({"error":"bad\u001b[2J\u202e"})"), "bad\\x1b[2J\\u202e\n"},
             {json(502, "raw\x1b]0;title\x07"), "raw\\x1b]0;title\\x07\n"},
             {json(200, R"({"id":"A"})"), "{\"id\":\"A\"}\n"},          // not an array
             {json(200, R"([{"id":"A"},3])"), "[{\"id\":\"A\"},3]\n"},  // not all objects
         }) {
        ScriptedServer server([&](const Received&) { return c.reply; });
        PsrResult result = runPsr(home, {"list"});
        expectFailure(result, c.message);
    }
}

// A missing value, as with a trailing "--words", sends no field. A value that does not parse sends
// a default: 4 words for "x", and a length of 20 for "12a" or a number too large. "+5" and "-3"
// pass through as numbers. When an option is repeated, the first value wins.
TEST(Generate, SendsOnlyTheOptionsGiven) {
    TempHome home;
    home.writeToken("tok");
    ScriptedServer server([](const Received&) { return json(200, R"({"password":"s3cret"})"); });
    struct Case {
        std::vector<std::string> args;
        std::string body;
    };
    for (const Case& c : std::vector<Case>{
             {{"generate"}, "{}"},
             {{"generate", "--words", "x"}, R"({"words":4})"},
             {{"generate", "--words", "+5"}, R"({"words":5})"},
             {{"generate", "--length", "32", "--no-symbols"}, R"({"length":32,"symbols":false})"},
             {{"generate", "--length", "-3"}, R"({"length":-3})"},
             {{"generate", "--length", "12a"}, R"({"length":20})"},
             {{"generate", "--length", "99999999999999999999"}, R"({"length":20})"},
             {{"generate", "--words"}, "{}"},
             {{"generate", "--no-symbols", "--words", "6", "--words", "2"},
              R"({"symbols":false,"words":6})"},
         }) {
        PsrResult result = runPsr(home, c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "s3cret\n");
        Received request = server.received().back();
        expectSent(request, "POST", "/v1/generate", "tok");
        // The declared Content-Length must match the bytes actually sent.
        EXPECT_EQ(request.header("content-length"), std::to_string(request.body.size()));
        EXPECT_EQ(JsonText::parse(request.body), JsonText::parse(c.body)) << request.body;
    }
}

// Whatever the reply, generate still exits 0 and prints an empty line on standard output, with
// nothing on standard error.
TEST(Generate, UnusableReplyPrintsAnEmptyLine) {
    TempHome home;
    home.writeToken("tok");
    for (Reply reply : {json(500, "oops"), json(200, "[]"), json(200, R"({"other":1})")}) {
        ScriptedServer server([&](const Received&) { return reply; });
        PsrResult result = runPsr(home, {"generate"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "\n");
        EXPECT_EQ(result.err, "");
    }
}

// Replies arrive in pieces, without Content-Length, or on a connection the
// server keeps open: psr reads each correctly and does not wait for a close
// that Content-Length makes unnecessary.
TEST(Http, RepliesAreFramedByContentLengthOrEndOfStream) {
    // The head is 49 bytes, so pausing after 40 splits the reply inside its headers. Without
    // Content-Length, psr reads until the server closes. A lower-case content-length of 18 covers
    // exactly {"password":"cut"}, and the trailing bytes are ignored. With held connections, only
    // Content-Length lets psr finish before the server stops.
    TempHome home;
    home.writeToken("tok");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    struct Case {
        Reply reply;
        bool hold;
        std::string out;
    };
    for (const Case& c : std::vector<Case>{
             {Reply{200, "", head + "Content-Length: 20\r\n\r\n{\"password\":\"split\"}", 40},
              false, "split\n"},
             {Reply{200, "", head + "\r\n{\"password\":\"to end\"}", 0}, false, "to end\n"},
             {Reply{200, "", head + "content-length: 18\r\n\r\n{\"password\":\"cut\"}trailing", 0},
              false, "cut\n"},
             {json(200, R"({"password":"held"})"), true, "held\n"},
         }) {
        ScriptedServer server([&](const Received&) { return c.reply; });
        if (c.hold) server.holdConnections();
        PsrResult result = runPsr(home, {"generate"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
    }
}

// A reader that went away is not reported (the binary itself ends by
// SIGPIPE); standard output that cannot be written otherwise is a failure.
TEST(Output, UnwritableOutput) {
    TempHome home;
    home.writeToken("tok");
    ScriptedServer server([](const Received&) { return json(200, R"({"password":"pw"})"); });
    // Ignoring SIGPIPE makes writes to the reader-less pipe fail with EPIPE instead of killing the
    // test process. The old handler is restored at the end.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[0]);
    // Every write to /dev/full fails with ENOSPC, which the expected message reports as "No space
    // left on device".
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    struct Case {
        int fd;
        std::vector<std::string> args;
        std::string err;
    };
    for (const Case& c : std::vector<Case>{
             {pipe[1], {"generate"}, ""},
             {pipe[1], {"help"}, ""},
             {full,
              {"generate"},
              "Could not write to standard output (No space left on device).\n"},
             {full, {"mcp"}, "Could not write to standard output (No space left on device).\n"},
         }) {
        SCOPED_TRACE(c.args[0]);
        std::string errPath = home.path() + "/.err";
        // Standard error goes to a file truncated for each case, so each case reads only its own
        // output.
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        Session session(server.port(), {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.dataHome()},
                        in, c.fd, err);
        // mcp reads its request from standard input. A file with one ping request replaces
        // /dev/null, and the session is rebuilt on that descriptor after the old one is closed.
        if (c.args[0] == "mcp") {
            ::close(in);
            std::ofstream(home.path() + "/.in") << R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                                << "\n";
            in = ::open((home.path() + "/.in").c_str(), O_RDONLY | O_CLOEXEC);
            session =
                Session(server.port(), {"HOME=" + home.path(), "XDG_DATA_HOME=" + home.dataHome()},
                        in, c.fd, err);
        }
        // Every case must return 1. Only the /dev/full cases write a message: a broken pipe stays
        // silent.
        EXPECT_EQ(Commands::run(session, c.args), 1);
        ::close(err);
        ::close(in);
        EXPECT_EQ(readFile(errPath), c.err);
    }
    ::close(full);
    ::close(pipe[1]);
    std::signal(SIGPIPE, previous);
}

// An empty reply, a non-HTTP first line, and a body shorter than its Content-Length of 50 are all
// reported the same way: psr says Palisor isn't running and gives the reason in parentheses.
TEST(Http, BrokenRepliesAreTransportFailures) {
    TempHome home;
    home.writeToken("tok");
    struct Case {
        std::string raw;
        std::string description;
    };
    for (const Case& c : std::vector<Case>{
             {"", "Connection closed without a reply"},
             {"SSH-2.0-OpenSSH\r\n\r\n", "The reply is not HTTP"},
             {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"password\"",
              "Connection closed before the whole reply arrived"},
         }) {
        ScriptedServer server([&](const Received&) { return Reply{200, "", c.raw, 0}; });
        PsrResult result = runPsr(home, {"list"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "Palisor isn't running (" + c.description + "). Open the app first.\n");
    }
}
