#pragma once
// The app's loopback HTTP/1.1 server. It listens on 127.0.0.1 only, reads one
// request per connection on its own network thread ("palisor.server"), hands
// each complete request to the host's main context, where it is routed and
// answered, writes the answer in one send and closes the connection.
//
// The host owns the main context (an asio::io_context run by one thread, its
// main thread) and must keep it alive as long as the server. Routing, the client
// registry, the VaultService and the vault store are used only inside that
// context; routing or sending anywhere else stops the process.
//
// The answer to a request that changed the vault waits until the host says
// the change is on disk (VaultService::afterSave); meanwhile other requests
// are routed, and the host may save their changes together.
//
// A client's last-use time, set by every authenticated request, is written to
// the clients file about a second later, once for all the requests of that
// second, and when the server goes; no request waits for it.
//
// Limits keep other programs on the computer from wearing the server down: a
// connection must deliver its whole request within requestTimeout() of being
// accepted or it is closed unanswered, and pairing-code attempts from all
// connections get one turn a second (see PairingGuard); those that cannot
// have one soon are answered 429 at once, unchecked, and the host is told
// how many were refused.
//
//     asio::io_context main;
//     LocalServer server(main, 7878, std::make_unique<ClientRegistry>(dir), host, "1.0");
//     server.start();
//     main.run();
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "core/common/Clock.h"
#include "core/server/ClientRegistry.h"
#include "core/server/HTTPRequest.h"
#include "core/server/HTTPResponse.h"
#include "core/server/VaultService.h"

namespace asio {
class io_context;
}

class LocalServer {
  public:
    // `port` 0 lets the system choose one (see boundPort). The service is held
    // weakly and may be empty; `version` is the app version reported by
    // GET /v1/status and MCP "initialize". Creates the network thread; does
    // not listen yet.
    LocalServer(asio::io_context& main, std::uint16_t port,
                std::unique_ptr<ClientRegistry> registry, std::weak_ptr<VaultService> service,
                std::string version, const Clock& clock = Clock::system());
    // Stops listening and the network thread. Requests already handed to the
    // main context are dropped unanswered; their connections close.
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Time a connection has, from being accepted, to deliver its whole
    // request.
    static constexpr std::chrono::milliseconds defaultRequestTimeout{30'000};
    // Connections open at once; beyond that a new one is closed unanswered.
    static constexpr std::size_t maxConnections = 1024;
    // Bytes all receive buffers together may hold beyond a small allowance
    // per connection; a connection whose request would need more is closed
    // unanswered. Memory of large requests goes back to the system once they
    // are done.
    static constexpr std::size_t maxBufferedBytes = 64 * 1024 * 1024;

    // Binds 127.0.0.1:port with address reuse and starts accepting; a
    // listener of an earlier start() is closed first. Also raises the
    // process's soft limit of open files to its hard limit, so that many
    // waiting connections do not run the app out of descriptors. Throws std::system_error
    // when no socket can be created. A failure to bind or listen (the port is
    // taken) does not throw: isRunning() is then false and failure() says why.
    // Call it from the thread that runs the main context.
    void start();
    // Stops accepting; connections already accepted finish normally.
    void stop();
    bool isRunning() const;
    // Why the last start() could not listen; empty after a successful one.
    std::error_code failure() const;

    std::uint16_t port() const;
    // The port actually listened on (the chosen one when constructed with 0);
    // 0 while not listening.
    std::uint16_t boundPort() const;
    const std::string& version() const;

    // Applies to connections accepted from then on. Any thread.
    void setRequestTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds requestTimeout() const;
    // Pairing-code attempts waiting for their turn. Main context only.
    std::size_t pairingAttemptsWaiting() const;
    // A new pairing code, and attempts start afresh: the next one is checked
    // at once. Main context only.
    void newPairingCode();
    ClientRegistry& registry();

    // The answer to one complete request: the origin gate, then the endpoint
    // table. Main context only.
    HTTPResponse route(const HTTPRequest& request);

  private:
    struct Core;
    std::shared_ptr<Core> core_;
};
