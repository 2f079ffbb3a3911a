/*
 * Runs the program under test inside a throwaway home directory. TestHome makes a temporary
 * directory and an environment whose HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR all point into it.
 * run() starts a program, feeds it its input and gathers both output streams with poll until they
 * close or a deadline passes. Process keeps a long-running program, optionally on a
 * pseudo-terminal, with reader threads that append its output to buffers under one mutex and wake
 * waitFor. serve, pairPsr and http build on these to start the server, pair a client and send
 * plain HTTP requests to loopback.
 */
#include "HostHarness.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <asio.hpp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/Prompter.h"
#include "tests/support/TestProcess.h"

// The parent's environment, copied by TestHome::environment.
extern char** environ;

namespace {

// Callback for nftw: removes each entry, and any nonzero result ends the walk.
int removeEntry(const char* path, const struct stat*, int, FTW*) {
    return ::remove(path);
}

// A signal death is reported as 128 plus the signal number, so SIGINT (2) gives 130; a stopped or
// otherwise ended child gives -1.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Starts `program` with the given descriptors as its standard streams. With
// `terminal` the child gets a session of its own whose controlling terminal
// is its standard input.
pid_t spawn(const TestHome& home, const std::string& program, const std::vector<std::string>& args,
            int in, int out, int err, bool terminal) {
    // argv[0] is the program path itself.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // The environment is built in the parent, before the fork.
    std::vector<std::string> env = home.environment();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid > 0) return pid;
    TestProcess::resetSignals();
    // setsid must come first, because only a session leader without a controlling terminal can
    // adopt one with TIOCSCTTY; here that terminal is `in`, the pseudo-terminal slave.
    if (terminal) {
        ::setsid();
        ::ioctl(in, TIOCSCTTY, 0);
    }
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // argv and envp point into the strings of words and env, which must stay alive until execve.
    std::vector<char*> argv, envp;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

// mkdtemp rewrites the XXXXXX in pattern in place, so path_ gets the real directory name.
TestHome::TestHome() {
    char pattern[] = "/tmp/palisor-host-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (::mkdir(runtimeDirectory().c_str(), 0700) != 0) throw std::runtime_error("mkdir failed");
}

// FTW_DEPTH removes children before their directory, and FTW_PHYS removes symbolic links
// themselves rather than what they lead to; 16 caps the descriptors nftw holds open.
TestHome::~TestHome() {
    ::nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TestHome::environment() const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Inherited values of the three variables are dropped, so the ones appended below are the
        // only ones the child sees.
        if (text.rfind("HOME=", 0) == 0 || text.rfind("XDG_DATA_HOME=", 0) == 0 ||
            text.rfind("XDG_RUNTIME_DIR=", 0) == 0)
            continue;
        env.push_back(text);
    }
    env.push_back("HOME=" + path_);
    env.push_back("XDG_DATA_HOME=" + dataHome());
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory());
    return env;
}

RunResult run(const TestHome& home, const std::string& program,
              const std::vector<std::string>& args, const std::string& input) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the exec'd child; dup2 onto 0, 1 and 2 clears
    // the flag on the copies the child does use.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    // The parent closes the child's ends, so that reads see end of file once the child and its
    // descendants have closed theirs.
    pid_t pid = spawn(home, program, args, in[0], out[1], err[1], false);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);

    RunResult result;
    std::size_t written = 0;
    int inFd = in[1];
    // With no input the child's standard input closes at once and it reads end of file
    // immediately.
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    // Writing to a child that has already exited then fails with EPIPE instead of killing the
    // test.
    std::signal(SIGPIPE, SIG_IGN);
    bool outOpen = true, errOpen = true;
    auto deadline = std::chrono::steady_clock::now() + TestProcess::deadline;
    while (outOpen || errOpen) {
        // poll ignores negative descriptors, so closed streams and finished input drop out of the
        // set.
        pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0},
                         {errOpen ? err[0] : -1, POLLIN, 0},
                         {inFd, POLLOUT, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;  // the wait below kills the program
        if (::poll(fds, 3, int(left.count())) < 0 && errno != EINTR) break;
        char chunk[4096];
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            // A hang-up also sets revents, and the read then returns 0, which marks the stream
            // closed.
            ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(chunk, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                (i == 0 ? outOpen : errOpen) = false;
            }
        }
        if (inFd >= 0 && fds[2].revents) {
            // Partial writes advance `written`; a write error or complete input closes the child's
            // standard input.
            ssize_t wrote = ::write(inFd, input.data() + written, input.size() - written);
            if (wrote > 0) written += std::size_t(wrote);
            if (wrote < 0 || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    ::close(out[0]);
    ::close(err[0]);
    // Whatever time remains is given to the wait, never less than zero.
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline -
                                                                 std::chrono::steady_clock::now());
    result.status = TestProcess::waitWithDeadline(pid, std::max(left, std::chrono::seconds(0)));
    return result;
}

RunResult palisor(const TestHome& home, const std::vector<std::string>& args,
                  const std::string& input) {
    return run(home, PALISOR_BINARY, args, input);
}

RunResult psr(const TestHome& home, const std::vector<std::string>& args,
              const std::string& input) {
    return run(home, PSR_BINARY, args, input);
}

// Creates a vault with a low iteration count and returns the text after "Secret Key: " up to the
// end of that line: for output "Secret Key: ABC\n" it returns "ABC".
std::string initVault(const TestHome& home, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"init", "--iterations", "1000", "--password-stdin"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult result = palisor(home, args, testPassword + "\n");
    if (result.status != 0) throw std::runtime_error("init failed: " + result.err);
    std::size_t at = result.out.find("Secret Key: ");
    if (at == std::string::npos) throw std::runtime_error("init printed no Secret Key");
    at += std::strlen("Secret Key: ");
    return result.out.substr(at, result.out.find('\n', at) - at);
}

// ---- Process

Process::Process(const TestHome& home, const std::string& program,
                 const std::vector<std::string>& args, bool terminal) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    int childInput;
    int echoFd = -1;
    if (terminal) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's own controlling
        // terminal.
        int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) || ::unlockpt(master))
            throw std::runtime_error("no pseudo-terminal");
        // Only standard input is the terminal slave; standard output and error stay pipes.
        childInput = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The master takes the typing: send writes to it and terminalEchoes reads the terminal's
        // mode through it.
        input_ = master;
        // The echo reader gets a descriptor of its own, so closeInput can close input_ while echo_
        // still collects what the terminal echoes back.
        echoFd = ::dup(master);
    } else {
        int in[2];
        if (::pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe failed");
        childInput = in[0];
        input_ = in[1];
    }
    std::signal(SIGPIPE, SIG_IGN);
    pid_ = spawn(home, program, args, childInput, out[1], err[1], terminal);
    ::close(childInput);
    ::close(out[1]);
    ::close(err[1]);
    // The threads capture `this`, so the Process must outlive them; the destructor joins them.
    outReader_ = std::thread([this, fd = out[0]] { collect(fd, out_); });
    errReader_ = std::thread([this, fd = err[0]] { collect(fd, err_); });
    if (echoFd >= 0) echoReader_ = std::thread([this, echoFd] { collect(echoFd, echo_); });
}

// A program still running is killed and reaped first, so that its streams close and the reader
// threads can finish before they are joined.
Process::~Process() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (input_ >= 0) ::close(input_);
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    if (echoReader_.joinable()) echoReader_.join();
}

// Reads until end of file or an error other than EINTR, appending under mutex_ and notifying
// changed_ so that waitFor checks again; the descriptor is closed here.
void Process::collect(int fd, std::string& into) {
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        std::lock_guard<std::mutex> guard(mutex_);
        into.append(chunk, std::size_t(got));
        changed_.notify_all();
    }
    ::close(fd);
}

void Process::send(const std::string& line) {
    Prompter::writeAll(input_, line + "\n");
}

// Setting -1 marks the input closed, so a second call and the destructor skip it.
void Process::closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

void Process::signal(int number) {
    ::kill(pid_, number);
}

// Returns the cached status when running() has already reaped the child; in that case reaped has
// already joined the readers.
int Process::wait() {
    if (status_) return *status_;
    status_ = TestProcess::waitWithDeadline(pid_);
    // Everything the program wrote is collected once it has ended.
    outReader_.join();
    errReader_.join();
    return *status_;
}

// With WNOHANG, waitpid returns 0 while the child runs; that and any other result but pid_ count
// as still running.
bool Process::running() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    reaped(status);
    return false;
}

void Process::reaped(int status) {
    status_ = decodeStatus(status);
    // Everything the program wrote is collected once it has ended.
    outReader_.join();
    errReader_.join();
}

// The check runs under mutex_ on each notification; `from` skips earlier output, as when a test
// keeps out().size() as a mark before sending, and the result is false on timeout.
bool Process::waitFor(const std::string& text, bool fromErr, std::size_t from,
                      std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        const std::string& buffer = fromErr ? err_ : out_;
        return buffer.size() > from && buffer.find(text, from) != std::string::npos;
    });
}

// rfind takes the latest occurrence, so after a new pairing code is printed the new one is
// returned; without a newline yet, the text received so far is returned.
std::string Process::lineAfter(const std::string& prefix) {
    if (!waitFor(prefix)) return "";
    std::lock_guard<std::mutex> guard(mutex_);
    std::size_t at = out_.rfind(prefix);
    std::size_t start = at + prefix.size();
    // The line may still be arriving.
    std::size_t end = out_.find('\n', start);
    return out_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Process::out() {
    std::lock_guard<std::mutex> guard(mutex_);
    return out_;
}

std::string Process::err() {
    std::lock_guard<std::mutex> guard(mutex_);
    return err_;
}

std::string Process::echo() {
    std::lock_guard<std::mutex> guard(mutex_);
    return echo_;
}

// Reads the ECHO flag through the master; this means something only for a Process started on a
// terminal.
bool Process::terminalEchoes() {
    termios mode{};
    ::tcgetattr(input_, &mode);
    return (mode.c_lflag & ECHO) != 0;
}

// On a terminal the server is given its password only after it prompts on standard error;
// otherwise --password-stdin is added. In both cases the server counts as started once "Pairing
// code: " appears on standard output.
std::unique_ptr<Process> serve(const TestHome& home, const std::vector<std::string>& extra,
                               bool terminal) {
    std::vector<std::string> args{"serve"};
    if (!terminal) args.push_back("--password-stdin");
    args.insert(args.end(), extra.begin(), extra.end());
    auto server = std::make_unique<Process>(home, PALISOR_BINARY, args, terminal);
    if (terminal && !server->waitFor("Master password: ", true))
        throw std::runtime_error("serve asked for no password: " + server->err());
    server->send(testPassword);
    if (!server->waitFor("Pairing code: "))
        throw std::runtime_error("serve did not start: " + server->err());
    return server;
}

// Pairs psr using the current pairing code and returns the token it stored, read back from the
// file exactly as written.
std::string pairPsr(const TestHome& home, Process& server) {
    std::string code = server.lineAfter("Pairing code: ");
    RunResult paired = psr(home, {"pair", code, "--name", "test psr"});
    if (paired.status != 0) throw std::runtime_error("psr pair failed: " + paired.err);
    return run(home, "/bin/cat", {home.dataHome() + "/Palisor/cli-token"}).out;
}

// Sends a single request to loopback and reads until the server closes the connection; the read's
// error is stored rather than thrown, since end of file ends it.
HttpReply http(const std::string& method, const std::string& path, const std::string& body,
               const std::string& token, unsigned short port) {
    using asio::ip::tcp;
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    std::string request = method + " " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    request += "\r\n" + body;
    asio::write(socket, asio::buffer(request));
    std::string response;
    std::error_code error;
    asio::read(socket, asio::dynamic_buffer(response), error);
    HttpReply reply;
    // In "HTTP/1.1 200 OK" the status starts at offset 9; more than 12 characters guarantees its
    // three digits. A shorter reply leaves the status at its default.
    if (response.size() > 12) reply.status = std::atoi(response.c_str() + 9);
    std::size_t blank = response.find("\r\n\r\n");
    // The body is everything after the first blank line; the headers are dropped.
    if (blank != std::string::npos) reply.body = response.substr(blank + 4);
    return reply;
}
