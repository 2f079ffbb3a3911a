// The transport: framing, the receive buffer, the origin gate and the
// listener, over real loopback sockets.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <fstream>

#include "tests/server/ServerHarness.h"

using servertest::Reply;
using servertest::ServerHarness;

namespace {

std::string statusRequest(const std::string& extra = "") {
    return "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1:7878\r\n" + extra + "\r\n";
}

}  // namespace

TEST(LocalServer, FramesAnswersWithFixedHeadersAndReasonWords) {
    ServerHarness h;
    Reply ok = h.send(statusRequest());
    EXPECT_EQ(ok.statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(ok.headers.size(), 4u) << ok.raw;
    EXPECT_EQ(*ok.header("Content-Type"), "application/json");
    EXPECT_EQ(*ok.header("Content-Length"), std::to_string(ok.body.size()));
    EXPECT_EQ(*ok.header("Connection"), "close");
    EXPECT_EQ(*ok.header("Cache-Control"), "no-store");
    EXPECT_EQ(
        ok.body,
        R"({"app":"Palisor","autofill":{},"locked":false,"vault":"Test Vault","version":"9.8.7"})");

    Reply unpaired = h.request("GET", "/v1/items");
    EXPECT_EQ(unpaired.statusLine, "HTTP/1.1 401 Status");
    Reply missing = h.call(h.pair(), "GET", "/v1/nothing");
    EXPECT_EQ(missing.statusLine, "HTTP/1.1 404 Status");
    EXPECT_EQ(missing.body, R"({"error":"No such route"})");
}

TEST(LocalServer, AnswersOnceTheLastBodyByteArrives) {
    ServerHarness h;
    std::string body = R"({"kind":"cli"})";
    Reply reply = h.exchange({"POST /v1/pair HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n",
                              body.substr(0, 5), body.substr(5)});
    EXPECT_EQ(reply.status, 202) << reply.raw;
    EXPECT_EQ(h.host->pairingRequests.size(), 1u);
}

TEST(LocalServer, BuffersAtMostFourMillionBytes) {
    ServerHarness h;
    auto requestOfTotalSize = [](std::size_t total) {
        std::string head = "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ";
        // The length's own digits count too: seven of them for these sizes.
        std::size_t bodySize = total - head.size() - 7 - 4;
        head += std::to_string(bodySize) + "\r\n\r\n";
        return head + std::string(bodySize, 'x');
    };
    std::string exact = requestOfTotalSize(4'000'000);
    ASSERT_EQ(exact.size(), 4'000'000u);
    EXPECT_EQ(h.send(exact).status, 200);

    std::string over = requestOfTotalSize(4'000'001);
    ASSERT_EQ(over.size(), 4'000'001u);
    EXPECT_FALSE(h.send(over).answered());
}

TEST(LocalServer, IncompleteRequestsAreNeverAnswered) {
    ServerHarness h;
    const char* cases[] = {
        "GET\r\nHost: 127.0.0.1\r\n\r\n",                  // one word
        "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n",  // no blank line
        "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nabc",
        "GET /v1/status HTTP/1.1\r\nHost: \xff\xfe\r\n\r\n",  // head not UTF-8
        "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: -1\r\n\r\n",
    };
    for (const char* raw : cases) {
        Reply reply = h.exchange({raw}, /*halfClose=*/true);
        EXPECT_FALSE(reply.answered()) << raw << "\n→ " << reply.raw;
    }
    // The server is still there afterwards.
    EXPECT_EQ(h.send(statusRequest()).status, 200);
}

TEST(LocalServer, ReadsLooseRequestLinesAndContentLengths) {
    ServerHarness h;
    // Two words are enough; the protocol version may be missing.
    EXPECT_EQ(h.send("GET /v1/status\r\nHost: 127.0.0.1\r\n\r\n").status, 200);
    // Letters count as no body: complete at the blank line, without half-closing.
    EXPECT_EQ(h.send(statusRequest("Content-Length: abc\r\n") + "trailing").status, 200);
    // A leading "+" is accepted, and a body beyond the length is ignored.
    Reply plus = h.send(
        "POST /v1/pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: +14\r\n\r\n"
        R"({"kind":"cli"}garbage)");
    EXPECT_EQ(plus.status, 202);
    EXPECT_EQ(h.host->pairingRequests.at(0).kind, APIClient::Kind::cli);
}

TEST(LocalServer, HostGate) {
    ServerHarness h;
    struct Case {
        const char* hostLine;
        int status;
    } cases[] = {
        {"Host: 127.0.0.1:7878\r\n", 200},
        {"host: localhost:7878\r\n", 200},
        {"HOST: [::1]:7878\r\n", 200},
        {"Host: LocalHost\r\n", 200},
        {"", 403},
        {"Host : localhost\r\n", 403},  // a space before the colon: not the Host header
        {"Host: localhost.attacker.example\r\n", 403},
        {"Host: 127.0.0.1.nip.io:7878\r\n", 403},
        {"Host: localhost:7878@evil\r\n", 403},
        {"Host: localhost:\r\n", 403},
        {"Host: [::1]x\r\n", 403},
    };
    for (const auto& c : cases) {
        Reply reply = h.send(std::string("GET /v1/status HTTP/1.1\r\n") + c.hostLine + "\r\n");
        EXPECT_EQ(reply.status, c.status) << c.hostLine;
        if (c.status == 403) {
            EXPECT_EQ(reply.error(), "Forbidden host");
        }
    }
}

TEST(LocalServer, OriginGateAndCors) {
    ServerHarness h;
    Reply extension = h.send(statusRequest("Origin: Chrome-Extension://abcdef\r\n"));
    EXPECT_EQ(extension.status, 200);
    EXPECT_EQ(*extension.header("Access-Control-Allow-Origin"), "Chrome-Extension://abcdef");
    EXPECT_EQ(*extension.header("Access-Control-Allow-Headers"), "Authorization, Content-Type");
    EXPECT_EQ(*extension.header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(*extension.header("Vary"), "Origin");

    Reply page = h.send(statusRequest("Origin: https://example.com\r\n"));
    EXPECT_EQ(page.status, 403);
    EXPECT_EQ(page.error(), "Web pages may not talk to Palisor.");
    EXPECT_EQ(page.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(page.header("Vary"), nullptr);

    Reply preflight = h.send(
        "OPTIONS /v1/items/anything HTTP/1.1\r\nHost: localhost:7878\r\n"
        "Origin: moz-extension://x\r\n\r\n");
    EXPECT_EQ(preflight.statusLine, "HTTP/1.1 204 Status");
    EXPECT_EQ(preflight.headers.size(), 7u) << preflight.raw;
    EXPECT_EQ(*preflight.header("Content-Length"), "0");
    EXPECT_EQ(*preflight.header("Connection"), "close");
    EXPECT_EQ(*preflight.header("Cache-Control"), "no-store");
    EXPECT_EQ(*preflight.header("Access-Control-Allow-Origin"), "moz-extension://x");
    EXPECT_EQ(preflight.body, "");

    // A bare LF in the Origin value would put a line of the sender's into the
    // answer: the request is malformed and closed unanswered.
    Reply forged = h.send(statusRequest("Origin: chrome-extension://abc\nSet-Cookie: x=1\r\n"));
    EXPECT_FALSE(forged.answered()) << forged.raw;
}

// A request must arrive whole within the timeout, however its bytes trickle;
// once it has, its answer may take as long as routing needs.
TEST(LocalServer, ClosesConnectionsWhoseRequestDoesNotArriveInTime) {
    ServerHarness h;
    h.server->setRequestTimeout(std::chrono::seconds(1));
    EXPECT_FALSE(h.exchange({"GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"}).answered());

    // One byte every 30 ms: about three seconds for the whole request.
    std::vector<std::string> bytes;
    for (char c : statusRequest("X-Padding: " + std::string(50, 'p') + "\r\n"))
        bytes.emplace_back(1, c);
    EXPECT_FALSE(h.exchange(bytes).answered());

    auto waiting = h.start(statusRequest());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // nothing is routed meanwhile
    ASSERT_TRUE(h.runUntil([&] { return waiting->done; }));
    EXPECT_EQ(waiting->reply().status, 200);
}

TEST(LocalServer, StartRaisesTheOpenFileLimit) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max < 128)
        GTEST_SKIP() << "no finite hard limit to raise to";
    rlimit low = limit;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    ServerHarness h;
    rlimit raised{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, limit.rlim_max);
}

TEST(LocalServer, StartStopAndAPortInUse) {
    ServerHarness h;
    std::uint16_t port = h.server->boundPort();
    ASSERT_NE(port, 0);

    // A second server on the same port cannot listen; it says so without throwing.
    LocalServer other(h.main, port, std::make_unique<ClientRegistry>(h.dir.path), h.host, "x");
    other.start();
    EXPECT_FALSE(other.isRunning());
    EXPECT_TRUE(other.failure());

    h.server->stop();
    EXPECT_FALSE(h.server->isRunning());
    asio::ip::tcp::socket probe(h.main);
    std::error_code refused;
    probe.connect({asio::ip::address_v4::loopback(), port}, refused);
    EXPECT_TRUE(refused);

    // Stopping frees the port at once.
    other.start();
    EXPECT_TRUE(other.isRunning());
    EXPECT_EQ(other.boundPort(), port);
}

TEST(LocalServer, NetworkThreadIsNamed) {
    ServerHarness h;
    bool found = false;
    DIR* tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "palisor.server") found = true;
    }
    closedir(tasks);
    EXPECT_TRUE(found);
}

TEST(LocalServerDeathTest, RoutingOutsideTheMainContextStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ServerHarness h;
    HTTPRequest request;
    request.method = "GET";
    request.path = "/v1/status";
    EXPECT_DEATH(h.server->route(request), "outside the main context");
}
