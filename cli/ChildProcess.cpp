#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/ItemLookup.h"
#include "cli/Output.h"
#include "core/common/SecretMemory.h"

namespace ChildProcess {

std::vector<std::string> resolvedEnvironment(const Session& session) {
    std::vector<std::string> entries;
    for (std::string text : session.environment()) {
        auto equals = text.find('=');
        if (equals != std::string::npos && text.compare(equals + 1, 6, "psr://") == 0)
            text =
                text.substr(0, equals + 1) + ItemLookup::resolve(session, text.substr(equals + 1));
        entries.push_back(std::move(text));
    }
    return entries;
}

int run(Session& session, const std::vector<std::string>& words) {
    std::vector<std::string> environment = resolvedEnvironment(session);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = "/usr/bin/env";
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // A failed exec reports its errno through a pipe that a successful one
    // closes; its ends sit above the standard streams the child rearranges.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        Output::fail("Could not start " + program + ": " + std::strerror(errno));
    for (int& end : errorPipe)
        if (end < 3) {
            int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
            ::close(end);
            end = moved;
        }

    // Like a shell waiting for its job, psr lets ^C and ^\ reach only the
    // child (which gets them from the terminal too) and reports how it ended.
    struct sigaction ignore {
    }, oldInterrupt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    // The child writes to the session's streams itself: what psr gathered
    // goes first.
    session.flush();
    int streams[] = {session.inputFd(), session.outputFd(), session.errorFd()};
    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec. The command gets
        // the default ^C and ^\ actions and the user's core-dump limit; psr's
        // own limit is never raised, so it cannot dump at any moment.
        for (int target = 0; target < 3; ++target)
            if (streams[target] != target) ::dup2(streams[target], target);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(SIGINT, &standard, nullptr);
        ::sigaction(SIGQUIT, &standard, nullptr);
        SecretMemory::restoreCoreLimit();
        ::execve(program.c_str(), argv.data(), envp.data());
        int reason = errno;
        ssize_t ignored = ::write(errorPipe[1], &reason, sizeof reason);
        (void)ignored;
        ::_exit(127);
    }
    int error = child < 0 ? errno : 0;
    ::close(errorPipe[1]);
    if (child > 0) {
        int reason = 0;
        ssize_t got;
        while ((got = ::read(errorPipe[0], &reason, sizeof reason)) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof reason)) error = reason;
    }
    ::close(errorPipe[0]);
    int status = 0;
    int waitError = 0;
    if (child > 0) {
        while (waitpid(child, &status, 0) < 0) {
            if (errno == EINTR) continue;
            waitError = errno;
            break;
        }
    }
    sigaction(SIGINT, &oldInterrupt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    if (error != 0) Output::fail("Could not start " + program + ": " + std::strerror(error));
    if (waitError != 0)
        Output::fail(std::string("Could not wait for the command: ") + std::strerror(waitError));
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace ChildProcess
