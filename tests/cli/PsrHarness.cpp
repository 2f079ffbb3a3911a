/*
 * Runs psr under test and fakes the app it talks to. TempHome gives each test a throwaway home for
 * the token and the redirected streams. runPsr calls Commands::run in-process with a Session bound
 * to a port and to files in that home, while runPsrBinary spawns the built binary with the same
 * environment and files. ScriptedServer listens on loopback, records each HTTP request and answers
 * with whatever its handler returns. psr uses an explicit port first, then the newest live
 * ScriptedServer, then a refusing port, so creating a server before runPsr is enough to connect
 * them.
 */
#include "PsrHarness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/Commands.h"
#include "core/common/AsciiText.h"
#include "tests/support/TestProcess.h"

TempHome::TempHome() {
    // mkdtemp replaces the X's in place with a unique suffix and creates the directory with
    // owner-only access.
    char pattern[] = "/tmp/psr-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempHome::~TempHome() {
    std::filesystem::remove_all(path_);
}

// The data directory is created first, since an ofstream cannot create it. The text is written
// verbatim in binary mode, so a trailing newline is kept.
void TempHome::writeToken(const std::string& text) const {
    std::filesystem::create_directories(dataHome() + "/Palisor");
    std::ofstream(tokenPath(), std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

// A port where nothing listens: a socket bound to it and never listening
// refuses every connection for as long as the program runs.
std::uint16_t refusingPort() {
    // Computed once per process. The bound socket is never closed and never listens, so the port
    // stays reserved and every connect to it is refused.
    static const std::uint16_t port = [] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot reserve a port");
        return ntohs(address.sin_port);
    }();
    return port;
}

// The port of the latest ScriptedServer still serving; 0 when none is.
std::uint16_t currentServerPort = 0;

struct Streams {
    std::string inPath, outPath, errPath;
};

// The stdin file is rewritten from options.input on each call; stdout and stderr are created or
// truncated later, when opened.
Streams prepareStreams(const TempHome& home, const PsrOptions& options) {
    Streams streams{home.path() + "/.stdin", home.path() + "/.stdout", home.path() + "/.stderr"};
    std::ofstream(streams.inPath, std::ios::binary) << options.input;
    return streams;
}

// psr sees only HOME, XDG_DATA_HOME (the home's data directory unless overridden), PATH when the
// test has one, and then the test's own entries in their order.
std::vector<std::string> environmentFor(const TempHome& home, const PsrOptions& options) {
    std::vector<std::string> env{"HOME=" + home.path(),
                                 "XDG_DATA_HOME=" + options.xdgDataHome.value_or(home.dataHome())};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    return env;
}

int openOrThrow(const std::string& path, int flags) {
    // O_CLOEXEC keeps these descriptors out of any child the command starts; mode 0600 applies
    // only when the file is created.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return fd;
}

}  // namespace

PsrResult runPsr(const TempHome& home, const std::vector<std::string>& args,
                 const PsrOptions& options, const std::function<void()>& whileWaiting) {
    Streams streams = prepareStreams(home, options);
    int in = openOrThrow(streams.inPath, O_RDONLY);
    int out = openOrThrow(streams.outPath, O_WRONLY | O_CREAT | O_TRUNC);
    int err = openOrThrow(streams.errPath, O_WRONLY | O_CREAT | O_TRUNC);
    std::uint16_t port =
        options.port.value_or(currentServerPort ? currentServerPort : refusingPort());
    Session session(port, environmentFor(home, options), in, out, err);
    PsrResult result;
    // With whileWaiting, the command runs on a thread while this thread calls whileWaiting over
    // and over until it finishes, so a test can act during the command. Only the command thread
    // writes result, and it does so before join.
    if (whileWaiting) {
        std::atomic<bool> done = false;
        std::thread command([&] {
            result.status = Commands::run(session, args);
            done = true;
        });
        while (!done)
            whileWaiting();
        command.join();
    } else {
        result.status = Commands::run(session, args);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    // The files are read only after the command has returned and its descriptors are closed.
    result.out = readFile(streams.outPath);
    result.err = readFile(streams.errPath);
    return result;
}

PsrResult runPsrBinary(const TempHome& home, const std::vector<std::string>& args,
                       const PsrOptions& options, std::optional<int> output) {
    Streams streams = prepareStreams(home, options);
    std::vector<std::string> env = environmentFor(home, options);
    // envp and argv point into the strings of env and words, which outlive posix_spawn; each array
    // ends with a null pointer as exec requires.
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> words{PSR_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, streams.inPath.c_str(), O_RDONLY, 0);
    // When output is given, the child writes stdout straight to that descriptor and result.out
    // stays empty.
    if (output)
        posix_spawn_file_actions_adddup2(&actions, *output, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, streams.outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, streams.errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    TestProcess::initSpawnAttributes(attributes);
    pid_t pid = 0;
    int error = posix_spawn(&pid, PSR_BINARY, &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error("cannot start psr");
    PsrResult result;
    result.status = TestProcess::waitWithDeadline(pid);
    result.out = output ? "" : readFile(streams.outPath);
    result.err = readFile(streams.errPath);
    return result;
}

void expectFailure(const PsrResult& result, const std::string& message) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message);
}

// answer stores header names in lowercase, so callers must ask in lowercase; a header that is
// absent reads as empty.
std::string Received::header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? "" : found->second;
}

void expectSent(const Received& request, const std::string& method, const std::string& target,
                const std::optional<std::string>& token) {
    EXPECT_EQ(request.method, method);
    EXPECT_EQ(request.target, target);
    EXPECT_EQ(request.header("content-type"), "application/json");
    // Without a token, the request must carry no authorization header at all, not even an empty
    // one.
    if (token) {
        EXPECT_EQ(request.header("authorization"), "Bearer " + *token);
    } else {
        EXPECT_FALSE(request.hasHeader("authorization"));
    }
}

// With no raw bytes and no pause, answer builds an ordinary response from the status and body.
Reply json(int status, const std::string& body) {
    return Reply{status, body, std::nullopt, 0};
}

// Port 0 lets the kernel choose, and getsockname reads back the port in use; SO_REUSEADDR allows
// rebinding a fixed port still in TIME_WAIT. The previous current port is saved for the destructor
// to restore, which keeps the chain right when servers end in reverse order of creation.
ScriptedServer::ScriptedServer(Handler handler, std::uint16_t port) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    port_ = ntohs(address.sin_port);
    previousPort_ = currentServerPort;
    currentServerPort = port_;
    // The thread starts last, once listener_ and port_ are set, because serve uses the listener.
    thread_ = std::thread([this] { serve(); });
}

ScriptedServer::~ScriptedServer() {
    currentServerPort = previousPort_;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    // Connections kept open under hold_ are closed only here.
    for (int connection : held_)
        ::close(connection);
}

std::vector<Received> ScriptedServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// Serves one connection at a time: the next accept waits until answer has replied. EINTR and
// ECONNABORTED are retried, and any other failure ends the loop.
void ScriptedServer::serve() {
    for (;;) {
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the listener was shut down
        }
        answer(connection);
    }
}

void ScriptedServer::answer(int connection) {
    Received request;
    std::size_t headEnd = std::string::npos, length = 0;
    char buffer[65536];
    for (;;) {
        // Reading stops once the head and Content-Length bytes of body are in, or when the peer
        // closes or recv fails. For example, a head ending at 100 with length 20 needs 124 bytes.
        if (headEnd != std::string::npos && request.raw.size() >= headEnd + 4 + length) break;
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.raw.append(buffer, size_t(got));
        // The head is parsed once, on the first read that contains the blank line. Names are
        // lowercased, values trimmed, lines without a colon skipped, and a repeated name keeps its
        // last value; a missing Content-Length reads as 0.
        if (headEnd == std::string::npos &&
            (headEnd = request.raw.find("\r\n\r\n")) != std::string::npos) {
            std::istringstream head(request.raw.substr(0, headEnd));
            std::string line;
            std::getline(head, line);
            std::istringstream requestLine(line);
            requestLine >> request.method >> request.target;
            while (std::getline(head, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                request.headers[AsciiText::lower(line.substr(0, colon))] =
                    std::string(AsciiText::trimSpacesAndTabs(line.substr(colon + 1)));
            }
            length = std::strtoul(request.header("content-length").c_str(), nullptr, 10);
        }
    }
    // The body is cut to Content-Length and is shorter when the peer closed early.
    if (headEnd != std::string::npos) request.body = request.raw.substr(headEnd + 4, length);
    {
        // The mutex is needed because the test thread reads received_ while this thread is still
        // serving.
        std::lock_guard lock(mutex_);
        received_.push_back(request);
    }
    Reply reply = handler_(request);
    std::string bytes = reply.raw.value_or("");
    // A raw reply is sent byte for byte. Otherwise a response is built with reason OK for 200 and
    // Status for any other code, closing the connection after the body.
    if (!reply.raw) {
        bytes = "HTTP/1.1 " + std::to_string(reply.status) +
                (reply.status == 200 ? " OK" : " Status") +
                "\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    }
    // With pauseAfter N, the first N bytes go out, then comes a 50 ms sleep, then the rest. For N
    // 10 of 100 bytes, bytes 0 to 9 are sent, the thread sleeps, then 10 to 99 follow; short sends
    // repeat until N is reached, and a failed send drops the rest.
    for (std::size_t sent = 0; sent < bytes.size();) {
        if (reply.pauseAfter && sent == reply.pauseAfter)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::size_t end =
            reply.pauseAfter && sent < reply.pauseAfter ? reply.pauseAfter : bytes.size();
        ssize_t wrote = ::send(connection, bytes.data() + sent, end - sent, MSG_NOSIGNAL);
        if (wrote <= 0) break;
        sent += size_t(wrote);
    }
    // Under hold_, the connection stays open after the reply until the server is destroyed.
    if (hold_) {
        held_.push_back(connection);
    } else {
        ::close(connection);
    }
}
