#include "cli/ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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

    // Like a shell waiting for its job, psr lets ^C and ^\ reach only the
    // child (which gets them from the terminal too) and reports how it ended.
    struct sigaction ignore {
    }, oldInterrupt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInterrupt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    // The child writes to the session's streams itself: what psr gathered
    // goes first.
    session.flush();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int streams[] = {session.inputFd(), session.outputFd(), session.errorFd()};
    for (int target = 0; target < 3; ++target)
        if (streams[target] != target)
            posix_spawn_file_actions_adddup2(&actions, streams[target], target);
    pid_t child = 0;
    // The command keeps the user's core-dump limit, not the one psr set for itself.
    SecretMemory::restoreCoreLimit();
    int error =
        posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    SecretMemory::lowerCoreLimit();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    int status = 0;
    int waitError = 0;
    if (error == 0) {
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
