#pragma once
// What the psr tests run against: psr's commands run in this process on a port
// of the test's choosing (or the real psr binary, which always uses port 7878,
// in the program's private network namespace), in a fresh home directory, and
// a scripted HTTP server.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A fresh directory used as HOME, with XDG_DATA_HOME at <home>/data; removed
// with everything in it at the end.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    const std::string& path() const { return path_; }
    std::string dataHome() const { return path_ + "/data"; }
    std::string tokenPath() const { return dataHome() + "/Palisor/cli-token"; }
    // Writes the token file as pairing would have left it (plus `text` as given).
    void writeToken(const std::string& text) const;

  private:
    std::string path_;
};

struct PsrResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct PsrOptions {
    std::string input;                       // standard input
    std::vector<std::string> environment;    // extra "NAME=value" entries
    std::optional<std::string> xdgDataHome;  // overrides <home>/data
    // The app's port; by default that of the latest ScriptedServer still
    // serving, else one where nothing listens.
    std::optional<std::uint16_t> port;

    static PsrOptions withInput(std::string text) {
        PsrOptions options;
        options.input = std::move(text);
        return options;
    }
    static PsrOptions withEnvironment(std::vector<std::string> entries) {
        PsrOptions options;
        options.environment = std::move(entries);
        return options;
    }
    static PsrOptions withDataHome(std::string path) {
        PsrOptions options;
        options.xdgDataHome = std::move(path);
        return options;
    }
};

// A failure as psr reports it: status 1, nothing on standard output and
// exactly `message` on standard error.
void expectFailure(const PsrResult& result, const std::string& message);

// Runs psr's command line in this process, with HOME and XDG_DATA_HOME in
// `home` and files as its standard streams, and waits for it. While it runs,
// `whileWaiting` (when given) is called over and over, so that a server driven
// from the test's own thread can answer.
PsrResult runPsr(const TempHome& home, const std::vector<std::string>& args,
                 const PsrOptions& options = {},
                 const std::function<void()>& whileWaiting = nullptr);

// Runs the real psr binary the same way (options.port does not apply: the
// binary uses port 7878); standard output goes to `output` when given, and
// is then not collected.
PsrResult runPsrBinary(const TempHome& home, const std::vector<std::string>& args,
                       const PsrOptions& options = {}, std::optional<int> output = std::nullopt);

// One request as the server received it.
struct Received {
    std::string raw;  // the bytes exactly as they came
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const;
};

struct Reply {
    int status = 200;
    std::string body;
    // When set, these bytes are written instead of a framed reply.
    std::optional<std::string> raw;
    // When non-zero, the first this many bytes are sent, then the rest after
    // a pause, so that the reply reaches psr in two reads.
    std::size_t pauseAfter = 0;
};

// A loopback server on 127.0.0.1 that records every request and answers it
// with what the handler returns. One request per connection. Port 0 lets the
// system choose; while it serves, runPsr uses its port.
class ScriptedServer {
  public:
    using Handler = std::function<Reply(const Received&)>;
    explicit ScriptedServer(Handler handler, std::uint16_t port = 0);
    ~ScriptedServer();
    std::uint16_t port() const { return port_; }
    std::vector<Received> received() const;
    // Keeps each connection open after the reply until the server stops.
    void holdConnections() { hold_ = true; }

  private:
    void serve();
    void answer(int connection);

    Handler handler_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::uint16_t previousPort_ = 0;
    bool hold_ = false;
    std::vector<int> held_;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::thread thread_;
};

// Checks the request line and the headers psr always sends: Content-Type
// application/json, and Authorization "Bearer <token>" exactly when a token
// is expected.
void expectSent(const Received& request, const std::string& method, const std::string& target,
                const std::optional<std::string>& token);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// A framed JSON reply.
Reply json(int status, const std::string& body);
