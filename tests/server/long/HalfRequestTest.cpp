// A thousand connections that send half a request and wait, against the
// test server as its own process with room for a few hundred descriptors:
// without the request timeout they would hold every descriptor it has and
// it would never accept anyone again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "tests/server/ServerHarness.h"
#include "tests/support/TestProcess.h"

using servertest::Reply;
using namespace std::chrono_literals;

namespace {

// palisor-test-server on a port of the system's choosing, its descriptors
// limited to `files`, HOME and XDG_DATA_HOME in `dir`.
class ServerProcess {
  public:
    ServerProcess(const std::string& dir, rlim_t files, std::vector<std::string> arguments) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args = {PALISOR_TEST_SERVER, "--port", "0", "--dir", dir};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env = {"HOME=" + dir, "XDG_DATA_HOME=" + dir};
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        pid_ = fork();
        if (pid_ == 0) {
            TestProcess::resetSignals();
            dup2(out[1], STDOUT_FILENO);
            rlimit limit{files, files};
            setrlimit(RLIMIT_NOFILE, &limit);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~ServerProcess() {
        kill(pid_, SIGTERM);
        TestProcess::waitWithDeadline(pid_);
        close(out_);
    }

    // The port from its "listening on 127.0.0.1:<port>" line; 0 when that
    // does not come within ten seconds.
    std::uint16_t port() {
        const std::string marker = "listening on 127.0.0.1:";
        std::string seen;
        auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            auto at = seen.find(marker);
            if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
                return static_cast<std::uint16_t>(std::stoi(seen.substr(at + marker.size())));
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            ssize_t n = read(out_, buffer, sizeof buffer);
            if (n <= 0) return 0;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return 0;
    }

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// The resident size of a process in bytes; 0 when it cannot be read.
std::size_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

}  // namespace

TEST(HalfRequests, AThousandHalfSentRequestsDoNotStopTheServer) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens a pipe to test whether memory is readable
    // before its type checks; with every descriptor in use that fails and it
    // reports a bad object where there is none. Run out of descriptors only
    // where nothing else needs them.
    GTEST_SKIP() << "descriptor exhaustion is not testable under the sanitizers";
#endif
    constexpr int halfSent = 1000;
    constexpr rlim_t serverFiles = 256;
    // This process holds the thousand client ends.
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    own.rlim_cur = own.rlim_max;
    setrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < halfSent + 100) GTEST_SKIP() << "too few descriptors for the clients";

    servertest::TempDir dir;
    ServerProcess server(dir.path, serverFiles, {"--request-timeout", "1"});
    std::uint16_t port = server.port();
    ASSERT_NE(port, 0);

    asio::io_context clients;
    int closedUnanswered = 0, answered = 0;
    for (int i = 0; i < halfSent; ++i) {
        servertest::fetchAsync(
            clients, port, "POST /v1/pair HTTP/1.1\r\nHost: 127.0.0.1\r\n",
            [&](Reply reply) { ++(reply.answered() ? answered : closedUnanswered); });
    }
    // Once they are all on their way, another client asks for the status.
    std::optional<Reply> status;
    asio::steady_timer later(clients, 500ms);
    later.async_wait([&](std::error_code) {
        servertest::fetchAsync(clients, port, servertest::rawRequest("GET", "/v1/status"),
                               [&](Reply reply) { status = std::move(reply); });
    });
    clients.run_for(60s);  // returns as soon as every connection has ended

    ASSERT_TRUE(status.has_value()) << "the status request was never answered";
    EXPECT_EQ(status->status, 200) << status->raw;
    EXPECT_EQ(closedUnanswered, halfSent);
    EXPECT_EQ(answered, 0);
}

// Many connections that each send nearly the largest request and never
// finish it: the server holds only a bounded amount of them in memory, goes
// on answering others, and gives the memory back once they are gone.
TEST(HalfRequests, LargeHalfSentRequestsKeepMemoryBounded) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' allocator keeps freed memory on purpose";
#endif
    constexpr int senders = 150;
    constexpr std::size_t mb = 1000 * 1000;
    servertest::TempDir dir;
    ServerProcess server(dir.path, 4096, {});
    std::uint16_t port = server.port();
    ASSERT_NE(port, 0);
    std::size_t before = residentBytes(server.pid());
    ASSERT_GT(before, 0u);

    const std::string request =
        "POST /v1/items HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3999000\r\n\r\n" +
        std::string(3'900'000, 'x');
    asio::io_context clients;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> sockets;
    int sent = 0;
    for (int i = 0; i < senders; ++i) {
        auto& socket = sockets.emplace_back(std::make_unique<asio::ip::tcp::socket>(clients));
        socket->async_connect({asio::ip::address_v4::loopback(), port},
                              [&, s = socket.get()](std::error_code error) {
                                  if (error) return void(++sent);
                                  asio::async_write(*s, asio::buffer(request),
                                                    [&](std::error_code, std::size_t) { ++sent; });
                              });
    }
    std::size_t peak = 0;
    int statusAnswers = 0;
    asio::steady_timer every(clients);
    std::function<void()> look = [&] {
        peak = std::max(peak, residentBytes(server.pid()));
        servertest::fetchAsync(clients, port, servertest::rawRequest("GET", "/v1/status"),
                               [&](Reply reply) { statusAnswers += reply.status == 200; });
        every.expires_after(100ms);
        every.async_wait([&](std::error_code error) {
            if (!error && sent < senders) look();
        });
    };
    look();
    auto end = std::chrono::steady_clock::now() + 60s;
    while (sent < senders && std::chrono::steady_clock::now() < end)
        clients.run_one_for(100ms);
    clients.run_for(1s);
    peak = std::max(peak, residentBytes(server.pid()));
    EXPECT_EQ(sent, senders);
    EXPECT_LT(peak, 200 * mb) << "resident before: " << before;
    EXPECT_GE(statusAnswers, 1);
    EXPECT_EQ(servertest::fetch(port, servertest::rawRequest("GET", "/v1/status")).status, 200);

    sockets.clear();
    std::size_t after = residentBytes(server.pid());
    end = std::chrono::steady_clock::now() + 60s;
    while (after > before + 50 * mb && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(500ms);
        after = residentBytes(server.pid());
    }
    EXPECT_LE(after, before + 50 * mb) << "resident before: " << before << ", peak: " << peak;
}
