#pragma once
// The real server on an ephemeral loopback port, driven with raw bytes. The
// test's own thread is the host's main thread: it runs the main context while
// it waits for an answer, so the host, the registry and the store are only
// ever touched from that thread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <asio.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/Clock.h"
#include "core/common/Json.h"
#include "core/server/ItemProjection.h"
#include "core/server/LocalServer.h"
#include "tests/server/TestHost.h"

namespace servertest {

struct TempDir {
    std::string path;
    // A new directory in `parent`.
    explicit TempDir(const std::string& parent = "/tmp") {
        std::string pattern = parent + "/palisor-server-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// 2026-01-01T00:00:00Z
inline Date fixedStart() {
    return fromUnixSeconds(1767225600);
}

// One answer as it came off the wire.
struct Reply {
    std::string raw;  // everything received; empty when the server closed unanswered
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;

    bool answered() const { return !raw.empty(); }
    const std::string* header(const std::string& name) const {
        for (const auto& [key, value] : headers)
            if (key == name) return &value;
        return nullptr;
    }
    Json json() const { return Json::parse(body); }
    std::string error() const { return json().value("error", std::string("<no error member>")); }
};

inline Reply parseReply(std::string raw) {
    Reply reply;
    reply.raw = std::move(raw);
    auto headEnd = reply.raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) return reply;
    std::string head = reply.raw.substr(0, headEnd);
    reply.body = reply.raw.substr(headEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    reply.statusLine = head.substr(0, lineEnd);
    if (reply.statusLine.size() > 12) reply.status = std::stoi(reply.statusLine.substr(9, 3));
    while (lineEnd != std::string::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        auto colon = line.find(": ");
        if (colon != std::string::npos)
            reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    return reply;
}

// One request on its own connection from a client's io_context (not the main
// context): `done` gets the reply, or an empty one when connecting or sending
// failed or the server closed unanswered.
inline void fetchAsync(asio::io_context& io, std::uint16_t port, std::string raw,
                       std::function<void(Reply)> done) {
    struct Call {
        asio::ip::tcp::socket socket;
        std::string raw, received;
        std::function<void(Reply)> done;
    };
    auto call = std::make_shared<Call>(
        Call{asio::ip::tcp::socket(io), std::move(raw), {}, std::move(done)});
    call->socket.async_connect(
        {asio::ip::address_v4::loopback(), port}, [call](std::error_code error) {
            if (error) return call->done(Reply{});
            asio::async_write(
                call->socket, asio::buffer(call->raw), [call](std::error_code error, std::size_t) {
                    if (error) return call->done(Reply{});
                    asio::async_read(call->socket, asio::dynamic_buffer(call->received),
                                     [call](std::error_code, std::size_t) {
                                         call->done(parseReply(call->received));
                                     });
                });
        });
}

// The same, blocking the calling thread until the server closes or `limit`
// has passed (an empty reply then).
inline Reply fetch(std::uint16_t port, std::string raw,
                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    asio::io_context io;
    Reply reply;
    fetchAsync(io, port, std::move(raw), [&reply](Reply r) { reply = std::move(r); });
    io.run_for(limit);
    return reply;
}

// A request with Host 127.0.0.1:7878, the given extra header lines
// ("Name: value") and a Content-Length when there is a body.
inline std::string rawRequest(const std::string& method, const std::string& target,
                              const std::string& body = "",
                              const std::vector<std::string>& headers = {}) {
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:7878\r\n";
    for (const auto& line : headers)
        raw += line + "\r\n";
    if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return raw + "\r\n" + body;
}

class ServerHarness {
  public:
    // `fileSystem` is the vault's; the clients file always goes to the real one.
    // The vault and clients.json go to a new directory in `parent`.
    explicit ServerHarness(bool withVault = true, FileSystem& fileSystem = FileSystem::real(),
                           const std::string& parent = "/tmp")
        : dir(parent) {
        host = withVault ? TestHost::withVault(dir.path, "Test Vault", clock, fileSystem)
                         : std::make_shared<TestHost>();
        server = std::make_unique<LocalServer>(
            main, 0, std::make_unique<ClientRegistry>(dir.path, clock), host, "9.8.7", clock);
        server->start();
        EXPECT_TRUE(server->isRunning());
    }

    // A request on its way: its answer arrives while the main context runs.
    struct Pending {
        explicit Pending(asio::io_context& main) : socket(main) {}
        asio::ip::tcp::socket socket;
        std::string received;
        bool done = false;  // the server has closed the connection
        Reply reply() const { return parseReply(received); }
    };

    std::shared_ptr<Pending> connect() {
        auto pending = std::make_shared<Pending>(main);
        pending->socket.connect({asio::ip::address_v4::loopback(), server->boundPort()});
        return pending;
    }
    // Reads until the server closes the connection, while the main context runs.
    // The read holds the connection until then.
    void collect(const std::shared_ptr<Pending>& pending) {
        asio::async_read(pending->socket, asio::dynamic_buffer(pending->received),
                         [pending](std::error_code, std::size_t) { pending->done = true; });
    }
    // Sends `raw` on a new connection without waiting for the answer.
    std::shared_ptr<Pending> start(const std::string& raw) {
        auto pending = connect();
        asio::write(pending->socket, asio::buffer(raw));
        collect(pending);
        return pending;
    }

    // Runs the main context until `condition` holds; false when it still does
    // not after `limit`.
    bool runUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            main.restart();
            if (main.run_one_for(std::chrono::milliseconds(10)) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Connects, writes each piece in turn (pausing between pieces so that the
    // server reads them separately), optionally half-closes, then runs the
    // main context until the server closes the connection.
    Reply exchange(const std::vector<std::string>& pieces, bool halfClose = false) {
        auto pending = connect();
        std::error_code error;
        for (std::size_t i = 0; i < pieces.size() && !error; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            asio::write(pending->socket, asio::buffer(pieces[i]), error);
        }
        if (halfClose) pending->socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);
        collect(pending);
        EXPECT_TRUE(runUntil([&] { return pending->done; }))
            << "the server neither answered nor closed the connection";
        return pending->reply();
    }

    Reply send(const std::string& raw) { return exchange({raw}); }

    // rawRequest() sent and answered.
    Reply request(const std::string& method, const std::string& target,
                  const std::string& body = "", const std::vector<std::string>& headers = {}) {
        return send(rawRequest(method, target, body, headers));
    }

    // A request carrying `token` as "Authorization: Bearer <token>".
    Reply call(const std::string& token, const std::string& method, const std::string& target,
               const Json& body = nullptr) {
        return request(method, target, body.is_null() ? "" : body.dump(),
                       {"Authorization: Bearer " + token});
    }

    // Pairs a client of that kind with the current code; returns its token.
    std::string pair(const std::string& kind = "cli", const std::string& name = "tester") {
        Json body = {{"kind", kind}, {"code", server->registry().pairingCode()}, {"name", name}};
        Reply reply = request("POST", "/v1/pair", body.dump());
        EXPECT_EQ(reply.status, 200) << reply.raw;
        host->activity.clear();
        return reply.json().value("token", "");
    }

    VaultStore& store() { return *host->vault; }
    std::string firstVaultId() { return store().payload().vaults.front().id; }

    // A login in the first vault, with `changes` applied as a request body would.
    Item makeLogin(const std::string& title, bool agentAccess = false,
                   const Json& changes = Json::object());
    // Adds such a login to the store and returns its id.
    std::string addLogin(const std::string& title, bool agentAccess = false,
                         const Json& changes = Json::object());

    TempDir dir;
    ManualClock clock{fixedStart()};
    asio::io_context main;
    std::shared_ptr<TestHost> host;
    std::unique_ptr<LocalServer> server;
};

inline Item ServerHarness::makeLogin(const std::string& title, bool agentAccess,
                                     const Json& changes) {
    Item item = Item::make(firstVaultId(), ItemCategory::login, title, clock.now());
    item.agentAccess = agentAccess;
    ItemProjection::apply(changes, item);
    return item;
}

inline std::string ServerHarness::addLogin(const std::string& title, bool agentAccess,
                                           const Json& changes) {
    Item item = makeLogin(title, agentAccess, changes);
    store().add(item);
    return item.id;
}

}  // namespace servertest
