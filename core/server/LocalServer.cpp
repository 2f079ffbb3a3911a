#include "core/server/LocalServer.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/common/SecretMemory.h"
#include "core/server/APIRoutes.h"
#include "core/server/PairingGuard.h"

namespace {

using asio::ip::tcp;

constexpr std::size_t readSize = 65'536;
constexpr auto acceptRetryDelay = std::chrono::milliseconds(50);
constexpr auto refusalReportInterval = std::chrono::seconds(10);
// A buffer this small is always allowed, so that the requests of ordinary
// clients are read whatever others send.
constexpr std::size_t smallBuffer = 16 * 1024;
// A freed buffer this large is worth giving its memory back to the system.
constexpr std::size_t largeBuffer = 1024 * 1024;
constexpr auto trimDelay = std::chrono::seconds(1);

struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)), deadline(socket.get_executor()) {}
    tcp::socket socket;
    // Closes the connection when its request has not arrived in time.
    asio::steady_timer deadline;
    std::string buffer;
    // The buffer's capacity as counted in the server's total.
    std::size_t counted = 0;
    // Its request has gone to be routed: only the answer is left to write.
    bool dispatched = false;
    bool closed = false;
};

// Each waiting connection holds a descriptor; the soft limit is often far
// below what the system allows the process.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the limit as it was
}

}  // namespace

// Shared state of one server. The handle owns it; network handlers use it
// through a raw pointer (they never run after it is gone: its destructor
// joins the network thread first), main-context tasks through a weak pointer
// (so that a request handed over after the server went away is dropped).
struct LocalServer::Core : std::enable_shared_from_this<Core> {
    Core(asio::io_context& mainContext, std::uint16_t port, std::unique_ptr<ClientRegistry> reg,
         std::weak_ptr<VaultService> service, std::string version, const Clock& clock)
        : main(mainContext),
          port(port),
          registry(std::move(reg)),
          routes(*registry, std::move(service), std::move(version), clock),
          refusalReport(main),
          useSave(main),
          work(asio::make_work_guard(net)) {
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "palisor.server");
            net.run();
        });
    }

    ~Core() {
        work.reset();
        net.stop();
        thread.join();
    }

    void assertMainContext(const char* what) const {
        if (main.get_executor().running_in_this_thread()) return;
        std::fprintf(stderr, "LocalServer: %s called outside the main context\n", what);
        std::abort();
    }

    // ---- main context ----

    asio::io_context& main;
    const std::uint16_t port;
    std::unique_ptr<ClientRegistry> registry;
    APIRoutes routes;
    PairingGuard guard;
    // Attempts waiting for their turn.
    std::size_t attemptsWaiting = 0;
    // Refused attempts not yet told to the host, told at most every
    // refusalReportInterval.
    std::size_t refusalsUntold = 0;
    asio::steady_timer refusalReport;
    bool reportingRefusals = false;
    // Writes the clients' last-use times shortly after requests set them,
    // once for all the requests of that while.
    asio::steady_timer useSave;
    bool useSaveDue = false;
    bool running = false;
    std::error_code failure;
    std::uint16_t boundPort = 0;
    std::shared_ptr<tcp::acceptor> listener;

    // Runs `task` on the network thread and waits for it.
    template <typename Task>
    auto onNetwork(Task task) {
        std::promise<decltype(task())> promise;
        asio::post(net, [&] { promise.set_value(task()); });
        return promise.get_future().get();
    }

    // Routes a complete request and answers it. A pairing-code attempt waits
    // for its turn, or is refused at once when that is too far off.
    void answer(const HTTPRequest& request, std::uint64_t connection) {
        const std::string* sentOrigin = request.header("origin");
        auto attempt = routes.codeAttempt(request);
        if (!attempt) {
            HTTPResponse response = route(request);
            auto host = routes.host();
            if (!host || !host->changedUnsaved()) return send(response, connection, sentOrigin);
            // A change is answered once it is on disk; the host may save it
            // together with changes of other requests.
            host->afterSave([weak = weak_from_this(), response = std::move(response), connection,
                             origin = sentOrigin ? std::optional<std::string>(*sentOrigin)
                                                 : std::nullopt](std::exception_ptr error) {
                auto self = weak.lock();
                if (!self) return;
                HTTPResponse answer = response;
                if (error) {
                    try {
                        std::rethrow_exception(error);
                    } catch (const std::exception& failure) {
                        answer = HTTPResponse::error(failure.what(), 500);
                    } catch (...) {
                        answer = HTTPResponse::error("The vault could not be saved.", 500);
                    }
                }
                self->send(answer, connection, origin ? &*origin : nullptr);
            });
            return;
        }

        auto now = std::chrono::steady_clock::now();
        std::optional<PairingGuard::Duration> wait = guard.admit(now);
        if (!wait) {
            ++refusalsUntold;
            if (!reportingRefusals) reportRefusals();
            return send(APIRoutes::tooManyAttempts(guard.retryAfter(now)), connection, sentOrigin);
        }
        ++attemptsWaiting;
        auto timer = std::make_shared<asio::steady_timer>(main, *wait);
        timer->async_wait([weak = weak_from_this(), timer, connection,
                           origin =
                               sentOrigin ? std::optional<std::string>(*sentOrigin) : std::nullopt,
                           attempt = std::move(*attempt)](std::error_code) {
            if (auto self = weak.lock())
                self->checkIfStillOpen(connection, [weak, connection, origin, attempt](bool open) {
                    auto self = weak.lock();
                    if (!self) return;
                    --self->attemptsWaiting;
                    if (!open) return;
                    HTTPResponse response = self->routes.pairWithCode(attempt);
                    if (response.status == 200) self->guard.reset(std::chrono::steady_clock::now());
                    self->send(response, connection, origin ? &*origin : nullptr);
                });
        });
    }

    // Asks the network thread whether the client of a waiting request is
    // still there (a client that closed its connection is not answered and
    // its attempt is not checked); `then` gets the answer on the main context.
    void checkIfStillOpen(std::uint64_t connection, std::function<void(bool)> then) {
        asio::post(net, [this, connection, then = std::move(then), weak = weak_from_this()] {
            bool open = peerStillThere(connection);
            asio::post(main, [weak, then, open] {
                if (weak.lock()) then(open);
            });
        });
    }

    void reportRefusals() {
        reportingRefusals = refusalsUntold > 0;
        if (!reportingRefusals) return;
        std::size_t count = std::exchange(refusalsUntold, 0);
        if (auto host = routes.host()) host->pairingAttemptsRefused(count);
        refusalReport.expires_after(refusalReportInterval);
        refusalReport.async_wait([weak = weak_from_this()](std::error_code error) {
            if (auto self = weak.lock(); self && !error) self->reportRefusals();
        });
    }

    void send(const HTTPResponse& response, std::uint64_t connection, const std::string* origin) {
        assertMainContext("send");
        auto bytes = std::make_shared<std::string>(response.wire(origin));
        asio::post(net, [this, connection, bytes] { write(connection, bytes); });
    }

    // ---- network thread ----

    asio::io_context net{1};
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
    std::atomic<std::chrono::milliseconds> requestTimeout{defaultRequestTimeout};
    std::uint64_t lastConnection = 0;
    // Connections whose request is being routed, by number: main-context
    // tasks refer to them only by number, so no socket outlives this object.
    std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> awaiting;
    char scratch[readSize];
    std::size_t openConnections = 0;
    // Bytes reserved by the receive buffers of all connections.
    std::size_t buffered = 0;
    asio::steady_timer trimTimer{net};
    bool trimWanted = false, trimming = false;

    void acceptNext(const std::shared_ptr<tcp::acceptor>& acceptor) {
        acceptor->async_accept([this, acceptor](std::error_code error, tcp::socket socket) {
            if (!acceptor->is_open()) return;
            if (error) {
                // Out of descriptors and the like: try again shortly rather than spin.
                auto timer = std::make_shared<asio::steady_timer>(net, acceptRetryDelay);
                timer->async_wait(
                    [this, acceptor, timer](std::error_code) { acceptNext(acceptor); });
                return;
            }
            std::error_code ignored;
            if (openConnections >= maxConnections) {
                // Closed at once: the connections already open go on being served.
                socket.close(ignored);
                return acceptNext(acceptor);
            }
            ++openConnections;
            auto connection = std::make_shared<Connection>(std::move(socket));
            connection->socket.non_blocking(true, ignored);
            startDeadline(connection);
            receive(connection);
            acceptNext(acceptor);
        });
    }

    // A client that never completes its request (or trickles it) would hold
    // its descriptor for ever; enough of them and nobody is answered.
    void startDeadline(const std::shared_ptr<Connection>& connection) {
        connection->deadline.expires_after(requestTimeout.load());
        connection->deadline.async_wait(
            [this, weak = std::weak_ptr<Connection>(connection)](std::error_code error) {
                auto connection = weak.lock();
                if (error || !connection || connection->dispatched) return;
                close(connection);
            });
    }

    void receive(const std::shared_ptr<Connection>& connection) {
        connection->socket.async_wait(tcp::socket::wait_read,
                                      [this, connection](std::error_code error) {
                                          if (error) return close(connection);
                                          readStep(connection);
                                      });
    }

    void readStep(const std::shared_ptr<Connection>& connection) {
        std::error_code error;
        std::size_t count = connection->socket.read_some(asio::buffer(scratch, readSize), error);
        if (error == asio::error::would_block) return receive(connection);
        connection->buffer.append(scratch, count);
        SecretMemory::wipe(scratch, count);  // requests may carry passwords
        if (connection->buffer.size() > HTTPRequest::maxBufferSize) return close(connection);
        recount(*connection);
        // Past the small allowance a buffer grows only while all of them
        // together stay within maxBufferedBytes.
        if (connection->counted > smallBuffer && buffered > maxBufferedBytes)
            return close(connection);

        HTTPRequest request;
        switch (HTTPRequest::parse(connection->buffer, request)) {
            case HTTPRequest::Parse::complete:
                return dispatch(connection, std::move(request));
            case HTTPRequest::Parse::refused:
                return close(connection);
            case HTTPRequest::Parse::incomplete:
                break;
        }
        if (error) return close(connection);  // end of stream or a receive error
        receive(connection);
    }

    void dispatch(const std::shared_ptr<Connection>& connection, HTTPRequest request) {
        std::uint64_t number = ++lastConnection;
        awaiting.emplace(number, connection);
        release(*connection);
        connection->dispatched = true;
        connection->deadline.cancel();
        asio::post(main, [weak = weak_from_this(), number, request = std::move(request)] {
            if (auto self = weak.lock()) self->answer(request, number);
        });
    }

    // Whether the peer of a connection awaiting its answer has neither closed
    // nor reset it; closes it when it has.
    bool peerStillThere(std::uint64_t number) {
        auto it = awaiting.find(number);
        if (it == awaiting.end()) return false;
        char byte;
        ssize_t got = ::recv(it->second->socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return true;
        close(it->second);
        awaiting.erase(it);
        return false;
    }

    void write(std::uint64_t number, const std::shared_ptr<std::string>& bytes) {
        auto it = awaiting.find(number);
        if (it == awaiting.end()) return;
        auto connection = std::move(it->second);
        awaiting.erase(it);
        asio::async_write(
            connection->socket, asio::buffer(*bytes),
            [this, connection, bytes](std::error_code, std::size_t) { close(connection); });
    }

    void recount(Connection& connection) {
        buffered -= connection.counted;
        connection.counted = connection.buffer.capacity();
        buffered += connection.counted;
    }

    // Frees a connection's buffer; after a large one, memory goes back to the
    // system shortly (the allocator would otherwise keep it for good).
    void release(Connection& connection) {
        bool large = connection.counted >= largeBuffer;
        connection.buffer = std::string();
        recount(connection);
        if (!large) return;
        trimWanted = true;
        if (!trimming) trimSoon();
    }

    void trimSoon() {
        trimming = true;
        trimTimer.expires_after(trimDelay);
        trimTimer.async_wait([this](std::error_code error) {
            if (error || !trimWanted) {
                trimming = false;
                return;
            }
            trimWanted = false;
            ::malloc_trim(0);
            trimSoon();  // once more, for what is freed meanwhile
        });
    }

    void close(const std::shared_ptr<Connection>& connection) {
        if (!connection->closed) {
            connection->closed = true;
            --openConnections;
            release(*connection);
        }
        connection->deadline.cancel();
        std::error_code ignored;
        connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
        connection->socket.close(ignored);
    }

    HTTPResponse route(const HTTPRequest& request) {
        assertMainContext("route");
        HTTPResponse response = routes.route(request);
        if (registry->hasUnsavedUse() && !useSaveDue) {
            useSaveDue = true;
            useSave.expires_after(ClientRegistry::useSaveDelay);
            useSave.async_wait([weak = weak_from_this()](std::error_code) {
                if (auto self = weak.lock()) {
                    self->useSaveDue = false;
                    self->registry->saveUse();
                }
            });
        }
        return response;
    }
};

LocalServer::LocalServer(asio::io_context& main, std::uint16_t port,
                         std::unique_ptr<ClientRegistry> registry,
                         std::weak_ptr<VaultService> service, std::string version,
                         const Clock& clock)
    : core_(std::make_shared<Core>(main, port, std::move(registry), std::move(service),
                                   std::move(version), clock)) {}

LocalServer::~LocalServer() {
    stop();
}

void LocalServer::start() {
    Core& core = *core_;
    if (core.listener) stop();
    raiseOpenFileLimit();
    struct Outcome {
        std::shared_ptr<tcp::acceptor> acceptor;
        std::error_code openError, listenError;
        std::uint16_t port = 0;
    };
    Outcome outcome = core.onNetwork([&core] {
        Outcome o;
        auto acceptor = std::make_shared<tcp::acceptor>(core.net);
        acceptor->open(tcp::v4(), o.openError);
        if (o.openError) return o;
        // Only the IPv4 loopback address is bound, never a wildcard or ::1.
        tcp::endpoint endpoint(asio::ip::address_v4::loopback(), core.port);
        acceptor->set_option(tcp::acceptor::reuse_address(true), o.listenError);
        if (!o.listenError) acceptor->bind(endpoint, o.listenError);
        if (!o.listenError)
            acceptor->listen(asio::socket_base::max_listen_connections, o.listenError);
        if (o.listenError) return o;
        o.port = acceptor->local_endpoint().port();
        o.acceptor = acceptor;
        core.acceptNext(acceptor);
        return o;
    });
    if (outcome.openError) throw std::system_error(outcome.openError, "LocalServer: socket");
    core.failure = outcome.listenError;
    core.listener = outcome.acceptor;
    core.boundPort = outcome.port;
    core.running = !outcome.listenError;
}

void LocalServer::stop() {
    Core& core = *core_;
    if (auto listener = std::move(core.listener)) {
        core.onNetwork([&listener] {
            std::error_code ignored;
            listener->close(ignored);
            return 0;
        });
    }
    core.running = false;
    core.boundPort = 0;
}

bool LocalServer::isRunning() const {
    return core_->running;
}

std::error_code LocalServer::failure() const {
    return core_->failure;
}

std::uint16_t LocalServer::port() const {
    return core_->port;
}

std::uint16_t LocalServer::boundPort() const {
    return core_->boundPort;
}

const std::string& LocalServer::version() const {
    return core_->routes.version();
}

void LocalServer::setRequestTimeout(std::chrono::milliseconds timeout) {
    core_->requestTimeout = timeout;
}

std::chrono::milliseconds LocalServer::requestTimeout() const {
    return core_->requestTimeout;
}

std::size_t LocalServer::pairingAttemptsWaiting() const {
    return core_->attemptsWaiting;
}

void LocalServer::newPairingCode() {
    core_->registry->regenerateCode();
    core_->guard.reset(std::chrono::steady_clock::now());
}

ClientRegistry& LocalServer::registry() {
    return *core_->registry;
}

HTTPResponse LocalServer::route(const HTTPRequest& request) {
    return core_->route(request);
}
