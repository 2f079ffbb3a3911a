/*
 * Runs the long-lived serving process. It opens the vault, or only checks that one exists when
 * started with --locked, and builds a PalisorHost and a LocalServer on one asio io_context. The
 * calling thread then drives that context one handler at a time. A ConsoleReader thread reads
 * console lines and posts each one to that context, where SIGINT, SIGTERM and SIGUSR1 are also
 * handled. Quit and the stop signals reach a single stop lambda, which ends the loop; the host
 * then saves its last-use times.
 */
#include "host/commands/ServeCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <csignal>
#include <thread>

#include "core/common/SecretMemory.h"
#include "core/server/ClientRegistry.h"
#include "core/server/LocalServer.h"
#include "host/AppPaths.h"
#include "host/CommandErrors.h"
#include "host/ControlChannel.h"
#include "host/LineReader.h"
#include "host/PalisorHost.h"
#include "host/VaultAccess.h"
#include "host/Version.h"

namespace {

// A console line may be the master password: every copy of it is wiped
// when it goes, moved-from ones too.
struct Line {
    std::string text;
    explicit Line(const std::string& line) : text(line) {}
    Line(const Line&) = default;
    // Asio may move the posting lambda, and the Line inside it, before running it. Each copy and
    // each moved-from husk then runs this destructor.
    Line(Line&&) = default;
    ~Line() { SecretMemory::wipe(text); }
};

// Reads console lines on a thread of its own and hands each to the host on
// the main context, so that waiting for the user never blocks serving.
class ConsoleReader {
  public:
    // The reader thread starts here and captures this, input, main and host by reference. All of
    // them must outlive the ConsoleReader, whose destructor joins the thread.
    ConsoleReader(LineReader& input, asio::io_context& main, PalisorHost& host) {
        // If the wake pipe cannot be made, both ends are set to -1. The destructor then neither
        // writes to them nor closes them.
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this, &input, &main, &host] {
            std::string line;
            // next is given the pipe's read end. The loop goes on while next reports a whole line
            // and ends on any other status.
            while (input.next(line, wake_[0]) == LineReader::Status::line) {
                // The line is copied into a Line owned by the posted handler. host.handleLine then
                // runs on the main context with its own copy, and that copy is wiped when the
                // handler is destroyed.
                asio::post(main, [&host, held = Line{line}] { host.handleLine(held.text); });
                // The thread's own buffer is wiped right after posting, before next reuses it.
                SecretMemory::wipe(line);
                // scrubStack clears 16 * 1024 bytes of this thread's stack after each line, and
                // once more when the loop ends.
                SecretMemory::scrubStack(16 * 1024);
            }
            SecretMemory::scrubStack(16 * 1024);
        });
    }
    ~ConsoleReader() {
        // A byte written to the write end wakes the reader's wait, so the loop can end and join
        // can return. The result of the write is not used.
        if (wake_[1] >= 0) [[maybe_unused]]
            ssize_t ignored = ::write(wake_[1], "x", 1);
        thread_.join();
        // The descriptors are closed only after join, so the thread never waits on a closed
        // descriptor.
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

  private:
    int wake_[2];
    std::thread thread_;
};

// Collects every --disable value into a set, since the option may repeat; a duplicate kind is
// stored once. Any name that apiClientKindFromRawValue does not know is a usage error that quotes
// the name.
std::set<APIClient::Kind> disabledKinds(const Arguments& args) {
    std::set<APIClient::Kind> kinds;
    for (const std::string& name : args.values("--disable")) {
        std::optional<APIClient::Kind> kind = apiClientKindFromRawValue(name);
        if (!kind) throw args.usage("--disable takes extension, agent or cli, not “" + name + "”");
        kinds.insert(*kind);
    }
    return kinds;
}

}  // namespace

ServeCommand::ServeCommand()
    : Command({
          .name = "serve",
          .summary = "unlock the vault and serve the local API on 127.0.0.1",
          .synopsis =
              "[--locked] [--port N] [--disable extension|agent|cli]... [--auto-lock-seconds N]",
          .details =
              "Unlocks the vault, removes items trashed more than 30 days ago and serves the\n"
              "local API on 127.0.0.1 until SIGINT or SIGTERM (or \"quit\"). Prints\n"
              "\"Pairing code: \" and six digits at start and whenever the code changes, and\n"
              "one line per API activity. Locks after the vault's autoLockMinutes without\n"
              "API use (0: never); while locked the API answers 423 and a client's request\n"
              "asks for the master password on the terminal. Saves made by other palisor\n"
              "commands meanwhile are picked up before the next request. Listens for\n"
              "\"palisor status\", \"palisor unlock\" and the other control commands on\n"
              "$XDG_RUNTIME_DIR/palisor/control (or \"control\" in the data directory).\n"
              "  --locked                  start locked, asking nothing (as a service does);\n"
              "                            \"palisor unlock\" opens the vault\n"
              "  --port N                  port to listen on (default 7878, the one psr uses)\n"
              "  --disable KIND            refuse pairing for extension, agent or cli clients\n"
              "  --auto-lock-seconds N     lock after N idle seconds instead (0: never)\n"
              "Lines typed at the terminal (or, with --password-stdin, the lines of standard\n"
              "input after the answers) are commands:\n"
              "  status                    the vault, its state, clients and requests\n"
              "  code | new-code           show the pairing code | make a new one\n"
              "  clients | revoke ID       list paired clients | unpair one\n"
              "  requests                  list connection requests waiting for approval\n"
              "  approve ID | deny ID      decide a connection request\n"
              "  deny all                  decline every waiting request\n"
              "  lock | unlock             lock now | unlock (the next line is the password)\n"
              "  write-back                replace a vault file that could not be read again\n"
              "                            with the copy being served\n"
              "  quit                      stop serving\n"
              "Each code-less connection request is shown on one line and waits for approve\n"
              "or deny. SIGUSR1 locks.\n",
          .options = {{"--locked"},
                      {"--port", true},
                      {"--disable", true, true},
                      {"--auto-lock-seconds", true}},
      }) {}

int ServeCommand::run(const Arguments& args, CommandEnvironment& env) const {
    // --port is read within 1 to 65535 and is 7878 when absent.
    std::uint16_t port = std::uint16_t(args.integer("--port", 1, 65535).value_or(7878));
    PalisorHost::Options options;
    options.vaultPath = env.vaultPath;
    options.disabled = disabledKinds(args);
    // --auto-lock-seconds (0 to 100000000) sets autoLockAfter only when it is given. Otherwise the
    // option keeps its default.
    if (std::optional<std::int64_t> seconds = args.integer("--auto-lock-seconds", 0, 100000000))
        options.autoLockAfter = std::chrono::seconds(*seconds);
    options.terminal = env.prompter.terminal();

    // The store stays null when started with --locked. The host is then given no store, and the
    // name printed below reads "the locked vault".
    std::unique_ptr<VaultStore> store;
    if (args.has("--locked")) {
        // Nobody is asked anything now; "palisor unlock" opens it later.
        if (::access(env.vaultPath.c_str(), F_OK) != 0)
            throw CommandFailure("There is no vault at " + env.vaultPath +
                                 ". Create one with “palisor init”.");
    } else {
        VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
        store = std::move(opened.store);
        // The app keeps the open store, not the secrets that opened it, nor
        // what the key derivation left in the stack below.
        SecretMemory::wipe(opened.password);
        SecretMemory::wipe(opened.secretKey);
    }
    // The stack is scrubbed on both paths, after the opened secrets have been wiped or have gone
    // out of scope.
    SecretMemory::scrubStack();
    std::string name = store ? "“" + store->name() + "”" : "the locked vault";
    std::string directory = AppPaths::dataDirectory();
    // The data directory holds the client registry, so it is made private before the registry is
    // built there.
    AppPaths::makePrivateDirectory(directory);
    std::signal(SIGPIPE, SIG_IGN);  // a closed terminal or pipe must not end the app

    asio::io_context main;
    // The work guard keeps main from running out of work, so run_one below waits for the next
    // handler instead of returning at once. stop resets the guard.
    auto work = asio::make_work_guard(main);
    // The store, which may be null, is moved into the host, which owns it from here on.
    auto host = std::make_shared<PalisorHost>(main, options, env.keys, std::move(store));
    LocalServer server(main, port, std::make_unique<ClientRegistry>(directory), host,
                       PalisorVersion::text);
    host->attach(server);
    server.start();
    // A failure to listen is read from isRunning and failure() after start. It becomes a
    // CommandFailure that suggests another running instance or a different --port.
    if (!server.isRunning())
        throw CommandFailure("Could not listen on 127.0.0.1:" + std::to_string(port) + " (" +
                             server.failure().message() +
                             "). Is another palisor serve running? Choose a port with --port.");

    // Serving goes on without the channel: the API and this console still
    // work, and the reason is in the log.
    ControlChannel control(main, *host, AppPaths::controlSocket());
    try {
        control.start();
    } catch (const std::exception& error) {
        PalisorHost::print(std::string("The control channel is off: ") + error.what());
    }

    bool stopping = false;
    // stop may be called by both quit and a signal; the flag makes every call after the first do
    // nothing. Setting stopping ends the run_one loop below, and resetting the guard and stopping
    // main let a blocked run_one return.
    auto stop = [&] {
        if (stopping) return;
        stopping = true;
        server.stop();
        work.reset();
        main.stop();
    };
    host->onQuit(stop);
    asio::signal_set stopSignals(main, SIGINT, SIGTERM);
    stopSignals.async_wait([&](std::error_code error, int) {
        // An error code, such as the one given when the set is cancelled, is not a stop request.
        if (!error) stop();
    });
    asio::signal_set lockSignal(main, SIGUSR1);
    // async_wait fires only once, so the handler re-arms itself after each SIGUSR1. Holding the
    // lambda in a std::function lets it refer to itself. Each SIGUSR1 locks the host and waits
    // again, and an error ends the chain.
    std::function<void()> waitForLock = [&] {
        lockSignal.async_wait([&](std::error_code error, int) {
            if (error) return;
            host->lockNow("Locked.");
            waitForLock();
        });
    };
    waitForLock();

    // The port printed is boundPort(), the one the server reports, not the parsed value.
    PalisorHost::print("Serving " + name + " from " + env.vaultPath + " on http://127.0.0.1:" +
                       std::to_string(server.boundPort()) + ". Stop with Ctrl-C.");
    PalisorHost::print(host->autoLockText());
    if (!server.registry().damage().empty()) PalisorHost::print(server.registry().damage());
    host->showCodeIfChanged();
    {
        // The console reader lives only for this loop. Leaving the block wakes and joins its
        // thread before the last-use times are saved.
        ConsoleReader console(env.prompter.input(), main, *host);
        while (!stopping) {
            try {
                // One handler at a time, so that after a lock the stack can
                // be wiped from here, above every frame a request used.
                main.run_one();
                // When takeJustLocked reports a lock, the full scrubStack runs here, after that
                // handler's frames have returned.
                if (host->takeJustLocked()) SecretMemory::scrubStack();
            } catch (const std::exception& error) {
                // One failed request or command must not take the app down.
                PalisorHost::print(std::string("Error: ") + error.what());
            }
        }
    }
    // Quit, SIGINT and SIGTERM all end here: last-use times waiting in
    // memory are written before the app goes.
    host->saveUse();
    PalisorHost::print("Stopped.");
    return 0;
}
