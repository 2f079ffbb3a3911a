// palisor-test-server: the local API server over a throw-away vault, without
// the app. For driving the API by hand (curl) and from other programs' tests.
//
//   palisor-test-server [--port N] [--dir DIR] [--locked] [--approve] [--sample]
//                       [--request-timeout SECONDS]
//
// --port     port on 127.0.0.1 (default 7878; 0 lets the system choose)
// --dir      where the vault and clients.json go (default: a new directory in /tmp)
// --locked   start with the vault locked (vault routes answer 423)
// --approve  approve every code-less pairing request at once
// --sample   add the agent-visible login "Example" (username, password, one-time code, URL)
// --request-timeout  seconds a connection has to deliver its request (default 30)
//
// Prints "listening on 127.0.0.1:<port>" and "pairing code: <code>" (again
// after every pairing by code) and one "activity: ..." line per logged action
// on standard output; stops on SIGINT or SIGTERM.
#include <stdlib.h>

#include <asio.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "core/server/ItemProjection.h"
#include "core/server/LocalServer.h"
#include "tests/server/TestHost.h"

namespace {

// The test host that prints what the app would show the user.
class PrintingHost : public TestHost {
  public:
    LocalServer* server = nullptr;
    asio::io_context* main = nullptr;
    bool approve = false;

    void record(const ActivityEntry& entry) override {
        TestHost::record(entry);
        std::cout << "activity: " << entry.client << ": " << entry.action << " (" << entry.detail
                  << ")" << std::endl;
        if (entry.action == "paired") printCode();
    }
    void pairingRequested(const PairRequest& request) override {
        TestHost::pairingRequested(request);
        std::cout << "pairing request " << request.id << " from " << request.name << std::endl;
        if (approve) {
            // Approving from inside the request would be too early for the reply.
            asio::post(*main, [this, id = request.id] {
                server->registry().approve(id);
                std::cout << "approved " << id << std::endl;
            });
        }
    }
    void requestUnlock(const std::string& clientName) override {
        TestHost::requestUnlock(clientName);
        std::cout << "unlock requested by " << clientName << std::endl;
    }
    void printCode() const {
        std::cout << "pairing code: " << server->registry().pairingCode() << std::endl;
    }
};

int usage() {
    std::cerr << "usage: palisor-test-server [--port N] [--dir DIR] [--locked] [--approve] "
                 "[--sample] [--request-timeout SECONDS]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 7878;
    std::string dir;
    int requestTimeout = 0;
    bool locked = false, approve = false, sample = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--request-timeout" && i + 1 < argc) {
            requestTimeout = std::atoi(argv[++i]);
            if (requestTimeout <= 0) return usage();
        } else if (arg == "--locked") {
            locked = true;
        } else if (arg == "--approve") {
            approve = true;
        } else if (arg == "--sample") {
            sample = true;
        } else {
            return usage();
        }
    }
    if (port < 0 || port > 65535) return usage();
    if (dir.empty()) {
        char pattern[] = "/tmp/palisor-test-server-XXXXXX";
        if (!::mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
    }

    auto host = std::make_shared<PrintingHost>();
    host->createVault(dir);
    if (sample) {
        VaultStore& store = *host->vault;
        Item item =
            ItemProjection::newLogin(store.payload().vaults.front().id, Clock::system().now());
        ItemProjection::apply({{"title", "Example"},
                               {"username", "ann@example.com"},
                               {"password", "correct horse battery staple"},
                               {"totp", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"},
                               {"url", "https://example.com/login"}},
                              item);
        item.agentAccess = true;
        store.add(item);
    }
    if (locked) host->lock();

    asio::io_context main;
    LocalServer server(main, static_cast<std::uint16_t>(port),
                       std::make_unique<ClientRegistry>(dir), host, "0.0.0-test");
    host->server = &server;
    host->main = &main;
    host->approve = approve;
    if (requestTimeout > 0) server.setRequestTimeout(std::chrono::seconds(requestTimeout));
    // The signal set opens a pipe: take it before clients can use up the
    // descriptors, which the tests that exhaust them start doing at once.
    asio::signal_set signals(main, SIGINT, SIGTERM);
    signals.async_wait([&](std::error_code, int) {
        server.stop();
        main.stop();
    });
    server.start();
    if (!server.isRunning()) {
        std::cerr << "cannot listen on 127.0.0.1:" << port << ": " << server.failure().message()
                  << "\n";
        return 1;
    }
    std::cout << "vault directory: " << dir << "\n"
              << "listening on 127.0.0.1:" << server.boundPort() << std::endl;
    host->printCode();

    main.run();
    return 0;
}
