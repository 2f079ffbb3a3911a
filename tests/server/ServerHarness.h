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
    TempDir() {
        char pattern[] = "/tmp/palisor-server-XXXXXX";
        path = ::mkdtemp(pattern);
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

class ServerHarness {
  public:
    // `fileSystem` is the vault's; the clients file always goes to the real one.
    explicit ServerHarness(bool withVault = true, FileSystem& fileSystem = FileSystem::real()) {
        host = withVault ? TestHost::withVault(dir.path, "Test Vault", clock, fileSystem)
                         : std::make_shared<TestHost>();
        server = std::make_unique<LocalServer>(
            main, 0, std::make_unique<ClientRegistry>(dir.path, clock), host, "9.8.7", clock);
        server->start();
        EXPECT_TRUE(server->isRunning());
    }

    // Connects, writes each piece in turn (pausing between pieces so that the
    // server reads them separately), optionally half-closes, then runs the
    // main context until the server closes the connection.
    Reply exchange(const std::vector<std::string>& pieces, bool halfClose = false) {
        asio::ip::tcp::socket socket(main);
        socket.connect({asio::ip::address_v4::loopback(), server->boundPort()});
        std::error_code error;
        for (std::size_t i = 0; i < pieces.size() && !error; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            asio::write(socket, asio::buffer(pieces[i]), error);
        }
        if (halfClose) socket.shutdown(asio::ip::tcp::socket::shutdown_send, error);

        std::string received;
        bool finished = false;
        asio::async_read(socket, asio::dynamic_buffer(received),
                         [&](std::error_code, std::size_t) { finished = true; });
        main.restart();
        main.run_for(std::chrono::seconds(10));
        EXPECT_TRUE(finished) << "the server neither answered nor closed the connection";
        return parseReply(std::move(received));
    }

    Reply send(const std::string& raw) { return exchange({raw}); }

    // A request with Host 127.0.0.1:7878, the given extra header lines
    // ("Name: value") and a Content-Length when there is a body.
    Reply request(const std::string& method, const std::string& target,
                  const std::string& body = "", const std::vector<std::string>& headers = {}) {
        std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:7878\r\n";
        for (const auto& line : headers)
            raw += line + "\r\n";
        if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        raw += "\r\n" + body;
        return send(raw);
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
