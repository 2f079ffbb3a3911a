#pragma once
// What the host tests run: the real palisor and psr binaries as processes in
// a fresh home directory, a long-running "palisor serve" whose output the
// test reads as it comes, and plain HTTP requests to the port it serves.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A fresh directory used as HOME, with XDG_DATA_HOME at <home>/data and
// XDG_RUNTIME_DIR at <home>/run; removed with everything in it at the end.
class TestHome {
  public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::string& path() const { return path_; }
    std::string dataHome() const { return path_ + "/data"; }
    std::string palisorDirectory() const { return dataHome() + "/Palisor"; }
    std::string vaultPath() const { return palisorDirectory() + "/Main.vault"; }
    std::string runtimeDirectory() const { return path_ + "/run"; }
    std::string controlSocket() const { return runtimeDirectory() + "/palisor/control"; }
    // The environment of every program the tests start.
    std::vector<std::string> environment() const;

  private:
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program to its end with `input` on standard input.
RunResult run(const TestHome& home, const std::string& program,
              const std::vector<std::string>& args, const std::string& input = "");
RunResult palisor(const TestHome& home, const std::vector<std::string>& args,
                  const std::string& input = "");
RunResult psr(const TestHome& home, const std::vector<std::string>& args,
              const std::string& input = "");

// The master password and iteration count of every test vault.
inline const std::string testPassword = "correct horse";
// Creates the default vault of `home` and returns its Secret Key.
std::string initVault(const TestHome& home, const std::vector<std::string>& extra = {});

// A program that keeps running: its standard input is a pipe, or a
// pseudo-terminal when `terminal` is set; standard output and error are
// collected as they come.
class Process {
  public:
    Process(const TestHome& home, const std::string& program, const std::vector<std::string>& args,
            bool terminal = false);
    ~Process();  // kills the program if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Types a line on standard input.
    void send(const std::string& line);
    void closeInput();
    void signal(int number);
    // Waits for the program to end; its status (128 + signal when killed).
    int wait();
    bool running();
    pid_t pid() const { return pid_; }

    // Waits until standard output (or error, with `fromErr`) holds `text`
    // after `from` bytes; true when it came within the timeout.
    bool waitFor(const std::string& text, bool fromErr = false, std::size_t from = 0,
                 std::chrono::seconds timeout = std::chrono::seconds(20));
    // The rest of the last line of standard output that begins with `prefix`,
    // waiting for one to appear; empty when none came.
    std::string lineAfter(const std::string& prefix);
    std::string out();
    std::string err();
    // What the terminal showed of the typed input (its echo); terminal only.
    std::string echo();
    // Whether the terminal echoes what is typed; terminal only.
    bool terminalEchoes();

  private:
    void collect(int fd, std::string& into);
    void reaped(int status);

    pid_t pid_ = -1;
    int input_ = -1;
    std::optional<int> status_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_, echo_;
    std::thread outReader_, errReader_, echoReader_;
};

// "palisor serve" of the home's default vault on port 7878, answers given
// with --password-stdin (or typed at a terminal), ready when this returns.
std::unique_ptr<Process> serve(const TestHome& home, const std::vector<std::string>& extra = {},
                               bool terminal = false);
// Pairs psr with the code the server shows; returns the token psr saved.
std::string pairPsr(const TestHome& home, Process& server);

struct HttpReply {
    int status = 0;
    std::string body;
};
// One request to 127.0.0.1:`port`, read to the end of the connection.
HttpReply http(const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& token = "", unsigned short port = 7878);
