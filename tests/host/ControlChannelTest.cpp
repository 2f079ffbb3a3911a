// The control channel: palisor commands from another terminal reach the
// running app, and nobody else does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "HostHarness.h"
#include "core/common/Json.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestProcess.h"

namespace {

std::string requestId(const std::string& name) {
    HttpReply asked = http("POST", "/v1/pair", R"({"kind":"agent","name":")" + name + R"("})");
    return JsonText::parse(asked.body).value("requestId", "");
}

TEST(ControlChannel, OpensAHeadlessAppAfterAutoLockAndApprovesRequests) {
    REQUIRE_PRIVATE_NETWORK();
    TestHome home;
    initVault(home);
    auto server = serve(home, {"--auto-lock-seconds", "2"});
    ASSERT_TRUE(server->waitFor("Locked after 2 seconds without use."));
    EXPECT_TRUE(palisor(home, {"status"}).out.find("\nLocked.\n") != std::string::npos);

    RunResult wrong = palisor(home, {"unlock", "--password-stdin"}, "not it\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "The vault stays locked: Wrong master password or Secret Key.\n");
    RunResult opened = palisor(home, {"unlock", "--password-stdin"}, testPassword + "\n");
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "Unlocked “Main”.\n");
    EXPECT_TRUE(server->waitFor("Unlocked “Main”."));

    std::string id = requestId("Robot");
    ASSERT_TRUE(server->waitFor("Connection request " + id));
    RunResult status = palisor(home, {"status"});
    EXPECT_NE(status.out.find("Connection requests waiting: 1\n  " + id + "  agent  Robot\n"),
              std::string::npos)
        << status.out;
    RunResult approved = palisor(home, {"approve", id});
    EXPECT_EQ(approved.status, 0) << approved.err;
    EXPECT_EQ(approved.out, "Approved “Robot”.\n");
    EXPECT_EQ(http("GET", "/v1/pair/" + id).status, 200);
    // The console (the service's log) says what was done from elsewhere.
    EXPECT_TRUE(server->waitFor("Approved “Robot”."));
    RunResult again = palisor(home, {"approve", id});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "No connection request " + id + " is waiting.\n");
}

TEST(ControlChannel, CommandsReachTheRunningApp) {
    REQUIRE_PRIVATE_NETWORK();
    TestHome home;
    initVault(home);
    auto server = serve(home);
    std::string code = server->lineAfter("Pairing code: ");
    EXPECT_EQ(palisor(home, {"code"}).out, "Pairing code: " + code + "\n");
    RunResult fresh = palisor(home, {"new-code"});
    EXPECT_EQ(fresh.status, 0);
    EXPECT_NE(fresh.out, "Pairing code: " + code + "\n");
    EXPECT_EQ(palisor(home, {"code"}).out, fresh.out);

    pairPsr(home, *server);
    RunResult listed = palisor(home, {"clients"});
    ASSERT_NE(listed.out.find("  cli  test psr  paired "), std::string::npos) << listed.out;
    std::string client = listed.out.substr(0, listed.out.find(' '));
    EXPECT_EQ(palisor(home, {"revoke", client}).out, "Revoked “test psr”.\n");
    EXPECT_EQ(palisor(home, {"clients"}).out, "No paired clients.\n");

    requestId("One");
    requestId("Two");
    EXPECT_EQ(palisor(home, {"deny", "all"}).out, "Declined 2 connection requests.\n");

    EXPECT_EQ(palisor(home, {"lock"}).out, "Locked.\n");
    EXPECT_EQ(JsonText::parse(http("GET", "/v1/status").body)["locked"], true);
    EXPECT_EQ(palisor(home, {"lock"}).out, "The vault is already locked.\n");
    // Nothing is asked of a caller when there is nothing to unlock.
    EXPECT_EQ(palisor(home, {"unlock", "--password-stdin"}, testPassword + "\n").status, 0);
    EXPECT_EQ(palisor(home, {"unlock"}).out, "The vault is open.\n");

    // A second app of the same user serves without a channel of its own; the
    // first keeps it.
    std::string current = palisor(home, {"code"}).out;
    auto second = serve(home, {"--port", "7879"});
    EXPECT_TRUE(
        second->waitFor("The control channel is off: Another palisor serve is running; "
                        "it answers at " +
                        home.controlSocket() + "."));
    EXPECT_EQ(palisor(home, {"code"}).out, current);
    EXPECT_NE(second->lineAfter("Pairing code: ") + "\n", current.substr(14));
}

// A vault brought from another computer: the app, started locked, cannot
// ask for the Secret Key, and says how to enter it.
TEST(ControlChannel, TellsHowToEnterAMissingSecretKey) {
    REQUIRE_PRIVATE_NETWORK();
    TestHome home;
    std::string secretKey = initVault(home);
    run(home, "/bin/rm", {"-r", home.palisorDirectory() + "/keys"});
    auto server = serve(home, {"--locked"});
    RunResult refused = palisor(home, {"unlock", "--password-stdin"}, testPassword + "\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "The vault stays locked: This computer keeps no Secret Key for the vault yet: enter "
              "it once with “palisor list”, then unlock again.\n");
    ASSERT_EQ(
        palisor(home, {"list", "--password-stdin"}, testPassword + "\n" + secretKey + "\n").status,
        0);
    RunResult opened = palisor(home, {"unlock", "--password-stdin"}, testPassword + "\n");
    EXPECT_EQ(opened.out, "Unlocked “Main”.\n") << opened.err;
}

// A vault whose file name is not UTF-8 still gets an answer.
TEST(ControlChannel, AnswersAboutAVaultWhoseNameIsNotText) {
    REQUIRE_PRIVATE_NETWORK();
    TestHome home;
    std::string vault = home.path() + "/odd\xff.vault";
    initVault(home);
    ASSERT_EQ(::rename(home.vaultPath().c_str(), vault.c_str()), 0);
    auto server = serve(home, {"--vault", vault});
    RunResult status = palisor(home, {"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("Vault: “Main” (" + home.path() + "/odd"), std::string::npos)
        << status.out;
}

TEST(ControlChannel, SaysSoInOneLineWhenNoAppRuns) {
    TestHome home;
    initVault(home);
    const std::vector<std::vector<std::string>> cases = {
        {"status"},      {"unlock", "--password-stdin"},
        {"lock"},        {"approve", "X"},
        {"deny", "all"}, {"clients"},
        {"revoke", "X"}, {"code"},
        {"new-code"}};
    for (const auto& args : cases) {
        RunResult result = palisor(home, args, testPassword + "\n");
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_EQ(result.out, "") << args[0];
        EXPECT_EQ(result.err.rfind("Palisor is not running", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

// A lock that comes while an unlock derives its keys is the last word: the
// vault stays locked, whichever way the lock came.
TEST(ControlChannel, ALockDuringAnUnlockWins) {
    REQUIRE_PRIVATE_NETWORK();
    TestHome home;
    // Enough iterations that the unlock is still deriving when the lock comes.
    initVault(home);
    ASSERT_EQ(palisor(home, {"strengthen", "--iterations", "400000", "--password-stdin"},
                      testPassword + "\n")
                  .status,
              0);
    for (std::string how : {"console", "signal", "channel"}) {
        auto server = serve(home, {"--locked"});
        std::size_t mark = server->out().size();
        server->send("unlock\n" + testPassword + (how == "console" ? "\nlock" : ""));
        if (how != "console") {
            ASSERT_TRUE(server->waitFor("Unlocking", false, mark)) << how;
            if (how == "signal")
                server->signal(SIGUSR1);
            else
                EXPECT_EQ(palisor(home, {"lock"}).status, 0);
        }
        EXPECT_TRUE(server->waitFor(
            "The vault stays locked: it was locked while it was being unlocked.", false, mark))
            << how << ": " << server->out();
        EXPECT_EQ(JsonText::parse(http("GET", "/v1/status").body)["locked"], true) << how;
    }
}

// Connects to the control socket as uid 65534 and asks for the pairing code:
// 0 when it could not connect, 2 when the connection was closed without an
// answer, 1 when it was answered.
int askAsAnotherUser(const std::string& socketPath) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(0);
        const char request[] = "{\"command\":\"code\"}\n";
        if (::write(fd, request, sizeof request - 1) < 0) ::_exit(2);
        char reply[64];
        ::_exit(::read(fd, reply, sizeof reply) > 0 ? 1 : 2);
    }
    return TestProcess::waitWithDeadline(child);
}

TEST(ControlChannel, RefusesOtherUsers) {
    REQUIRE_PRIVATE_NETWORK();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TestHome home;
    initVault(home);
    auto server = serve(home);
    std::string directory = home.runtimeDirectory() + "/palisor";
    struct stat st;
    ASSERT_EQ(::stat(directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(home.controlSocket().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the app's own directory stands in the way…
    ::chmod(home.path().c_str(), 0711);
    ::chmod(home.runtimeDirectory().c_str(), 0711);
    EXPECT_EQ(askAsAnotherUser(home.controlSocket()), 0);
    // …and with it opened up, the app itself still refuses the stranger.
    ::chmod(directory.c_str(), 0711);
    ::chmod(home.controlSocket().c_str(), 0666);
    EXPECT_EQ(askAsAnotherUser(home.controlSocket()), 2);
    // Its own user still gets through.
    EXPECT_EQ(palisor(home, {"code"}).status, 0);
}

}  // namespace
