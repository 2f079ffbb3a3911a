/*
 * Puts a child's signal state back to the defaults, either by hand between fork and exec or
 * through posix_spawn attributes. It also waits for a child with a time limit. waitWithDeadline
 * polls with WNOHANG every 2 ms until the child ends or the limit passes; past the limit it kills
 * and reaps the child, then turns the status into a shell-style code.
 */
#include "tests/support/TestProcess.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace TestProcess {

void resetSignals() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < NSIG; ++number)
        sigaction(number, &standard, nullptr);  // fails harmlessly for KILL and STOP
    sigset_t none;
    sigemptyset(&none);
    // The mask is cleared only after every action is back to default, so a pending signal that
    // becomes unblocked meets the default action rather than an inherited handler.
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void initSpawnAttributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // A full set given to setsigdefault resets every signal in the child. The two sets only take
    // effect with the flags set below.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

int waitWithDeadline(pid_t pid, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        // EINTR just polls again; any other error, such as a pid that is not this process's child,
        // returns -1 at once.
        if (ended < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            // The blocking wait after SIGKILL retries only on EINTR, so the killed child is always
            // reaped before its status is read.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Shell convention: a child ended by SIGKILL (9), the deadline's own kill included, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace TestProcess
