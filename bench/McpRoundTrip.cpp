// palisor_bench_mcp CALLS ID -- COMMAND...
// Starts COMMAND (psr mcp) with pipes for its standard input and output, as
// an agent's client does, sends initialize and notifications/initialized,
// then CALLS tools/call get_item requests for item ID one after the other.
// Prints the median wall time of one round trip (request written to reply
// read) in milliseconds and how many replies were errors or missing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes one line to the child and reads its one reply line; false when the
// child went away.
bool exchange(int to, std::FILE* from, const std::string& line, std::string& reply) {
    std::string text = line + "\n";
    if (::write(to, text.data(), text.size()) != ssize_t(text.size())) return false;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length = ::getline(&buffer, &capacity, from);
    reply.assign(buffer ? buffer : "", length > 0 ? std::size_t(length) : 0);
    std::free(buffer);
    return length > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::string(argv[3]) != "--") {
        std::fprintf(stderr, "usage: palisor_bench_mcp CALLS ID -- COMMAND...\n");
        return 2;
    }
    int calls = std::atoi(argv[1]);
    std::string id = argv[2];
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return 1;
    ::signal(SIGPIPE, SIG_IGN);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::close(toChild[0]);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        ::close(fromChild[1]);
        ::execvp(argv[4], argv + 4);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    std::FILE* from = ::fdopen(fromChild[0], "r");
    std::string reply;
    int failures = 0;
    std::vector<double> times;
    if (!exchange(toChild[1], from,
                  R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":)"
                  R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                  R"("clientInfo":{"name":"bench","version":"1"}}})",
                  reply) ||
        reply.find("\"error\"") != std::string::npos) {
        std::fprintf(stderr, "palisor_bench_mcp: initialize failed: %s\n", reply.c_str());
        failures = calls;
    } else {
        std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                  "\n";
        if (::write(toChild[1], initialized.data(), initialized.size()) < 0) failures = calls;
        for (int call = 1; call <= calls && failures == 0; ++call) {
            std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(call) +
                                  R"(,"method":"tools/call","params":{"name":"get_item",)"
                                  R"("arguments":{"id":")" +
                                  id + R"("}}})";
            auto start = std::chrono::steady_clock::now();
            bool answered = exchange(toChild[1], from, request, reply);
            auto elapsed = std::chrono::steady_clock::now() - start;
            if (!answered || reply.find("\"isError\":false") == std::string::npos) {
                if (failures++ == 0)
                    std::fprintf(stderr, "palisor_bench_mcp: get_item failed: %s\n", reply.c_str());
                continue;
            }
            times.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
        }
    }
    ::close(toChild[1]);
    std::fclose(from);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::sort(times.begin(), times.end());
    if (times.empty())
        std::printf("- %d\n", failures);
    else
        std::printf("%.2f %d\n", times[times.size() / 2], failures);
    return 0;
}
