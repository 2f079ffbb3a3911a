// palisor_bench_run RUNS -- COMMAND... [-- COMMAND...]
// Runs each command RUNS times, taking turns so that the machine's drift
// touches all of them alike, with standard output and error discarded and
// standard input empty, or read from FILE when the command's first word is
// <FILE (for programs that read a password there). Prints
// one line per command: its median wall time in milliseconds, its median peak
// resident memory in KiB, and how many runs failed (exited other than 0).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Result {
    std::vector<double> wallMs;
    std::vector<long> peakKiB;
    int failures = 0;
};

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? T{} : values[values.size() / 2];
}

void runOnce(const std::vector<std::string>& command, Result& result) {
    std::string input = "/dev/null";
    std::vector<char*> argv;
    for (const std::string& word : command) {
        if (argv.empty() && input == "/dev/null" && word.starts_with('<'))
            input = word.substr(1);
        else
            argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int in = open(input.c_str(), O_RDONLY);
        if (in < 0) _exit(126);
        dup2(in, 0);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
        ++result.failures;
        return;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    result.wallMs.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    result.peakKiB.push_back(usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++result.failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[2]) != "--") {
        std::fprintf(stderr, "usage: palisor_bench_run RUNS -- COMMAND... [-- COMMAND...]\n");
        return 2;
    }
    int runs = std::atoi(argv[1]);
    std::vector<std::vector<std::string>> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--")
            commands.emplace_back();
        else
            commands.back().push_back(argv[i]);
    }
    std::vector<Result> results(commands.size());
    for (int run = 0; run < runs; ++run)
        for (std::size_t c = 0; c < commands.size(); ++c)
            runOnce(commands[c], results[c]);
    for (const Result& result : results)
        std::printf("%.2f %ld %d\n", median(result.wallMs), median(result.peakKiB),
                    result.failures);
    return 0;
}
