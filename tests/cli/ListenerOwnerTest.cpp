// psr sends its token only to a listener of its own user: the owner is read
// from the kernel, by a sock_diag query or else from its socket tables.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PsrHarness.h"
#include "cli/ListenerOwner.h"
#include "tests/support/TestProcess.h"

namespace {

// The column header of the kernel's TCP socket table; listenersIn has to accept it as the first
// line and skip it.
const std::string header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// One row of the table, as the kernel writes it.
std::string row(const std::string& local, const std::string& state, int uid) {
    return "   0: " + local + " 00000000:0000 " + state +
           " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
           "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

}  // namespace

// Each case pairs a table with the uid that otherOwnerAmong should report for port 7878 when psr
// runs as uid 1000. It should report the owner of a listener that could answer, on loopback or any
// address, IPv4 or IPv6, when that owner is not 1000. It should report nothing otherwise.
TEST(ListenerOwner, ReadsTheOwnerOfTheListenerThatWouldAnswer) {
    const std::string loopback = "0100007F", any = "00000000";
    const std::string mapped = "0000000000000000FFFF00000100007F", any6(32, '0');
    struct Case {
        std::string table;
        std::optional<uid_t> other;
    };
    // State 0A marks a listening socket and uid 0 still counts as another user. When our own
    // listener and another user's share the port, the other is reported, so ours cannot hide a
    // foreign one. The last case mixes unparsable lines with a row whose port is not hex, and none
    // of them yields an owner.
    for (const Case& c : std::vector<Case>{
             {header, std::nullopt},
             {header + row(loopback + ":1EC6", "0A", 1000), std::nullopt},  // our own
             {header + row(loopback + ":1EC6", "0A", 1001), 1001},
             {header + row(any + ":1EC6", "0A", 1001), 1001},
             {header + row(mapped + ":1EC6", "0A", 1002), 1002},
             {header + row(any6 + ":1EC6", "0A", 0), 0},
             {header + row(loopback + ":1EC6", "01", 1001), std::nullopt},  // a connection
             {header + row(loopback + ":1EC7", "0A", 1001), std::nullopt},  // another port
             {header + row("0200007F:1EC6", "0A", 1001), std::nullopt},     // 127.0.0.2
             {header + row("0100000A:1EC6", "0A", 1001), std::nullopt},     // 10.0.0.1
             {header + row(loopback + ":1EC6", "0A", 1000) + row(any + ":1EC6", "0A", 7), 7},
             {"garbage\n\n   0: 0100007F:1EC6\n" + row(loopback + ":zz", "0A", 5), std::nullopt},
         }) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(ListenerOwner::otherOwnerAmong(ListenerOwner::listenersIn(c.table), 7878, 1000),
                  c.other);
    }
}

// A program of another user listens where psr would connect: it receives no
// connection at all, let alone a token.
TEST(ListenerOwner, NothingGoesToAnotherUsersListener) {
    // Switching to another uid needs root; without it the test is skipped rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a listener as another user";
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const uid_t nobody = 65534;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The listener: tells its port, then reports whatever reaches it.
        ::close(report[0]);
        // setgid comes first because once setuid has dropped root, the group can no longer be
        // changed.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(1);
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Binding loopback with port 0 lets the kernel pick a free port, which getsockname then
        // reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ::_exit(1);
        std::uint16_t port = address.sin_port;
        // The port crosses the pipe in network byte order and the parent converts it with ntohs;
        // it is written only after listen, so the parent's read also waits until the listener is
        // up.
        if (::write(report[1], &port, sizeof port) != sizeof port) ::_exit(1);
        // Every accepted connection writes "connected" into the pipe, where the final read in the
        // parent would find it.
        for (;;) {
            int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) continue;
            const char reached[] = "connected";
            if (::write(report[1], reached, sizeof reached) < 0) ::_exit(1);
            ::close(connection);
        }
    }
    ::close(report[1]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(report[0], &port, sizeof port), ssize_t(sizeof port));
    port = ntohs(port);

    // Both ways of asking the kernel see the listener and its owner.
    for (auto ask : {ListenerOwner::byDiagnostics, ListenerOwner::byTables}) {
        // Both methods must succeed and see the child's listener as owned by nobody, a uid
        // different from the test's own.
        std::optional<std::vector<ListenerOwner::Listener>> listeners = ask(port);
        ASSERT_TRUE(listeners);
        EXPECT_EQ(ListenerOwner::otherOwnerAmong(*listeners, port, ::getuid()), nobody);
    }

    TempHome home;
    home.writeToken("secret-token");
    PsrOptions options;
    options.port = port;
    const std::string refused = "Port " + std::to_string(port) +
                                " is held by a program of another user (uid 65534), not by your "
                                "Palisor. Nothing was sent.\n";
    // Each command that would send the token must be refused before connecting, with exit 1, empty
    // stdout and this exact message.
    for (std::vector<std::string> args : {std::vector<std::string>{"get", "Mail"},
                                          {"list"},
                                          {"read", "psr://Mail"},
                                          {"generate"}}) {
        SCOPED_TRACE(args[0]);
        expectFailure(runPsr(home, args, options), refused);
    }
    // mcp does not exit on the refusal: it answers the ping with an error line naming the reason
    // and still exits 0.
    PsrResult mcp = runPsr(home, {"mcp"}, [&] {
        PsrOptions withInput = PsrOptions::withInput(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                                                     "\n");
        withInput.port = port;
        return withInput;
    }());
    EXPECT_EQ(mcp.status, 0);
    EXPECT_NE(mcp.out.find("held by a program of another user"), std::string::npos) << mcp.out;

    ::kill(child, SIGKILL);
    TestProcess::waitWithDeadline(child);
    char reached[64];
    // Once the child is dead every write end of the pipe is closed, so read returns 0 only if the
    // child never wrote "connected".
    EXPECT_EQ(::read(report[0], reached, sizeof reached), 0) << "the listener was reached";
    ::close(report[0]);
}
