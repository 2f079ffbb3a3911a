#include "host/Prompter.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/CommandErrors.h"

namespace {

// The terminal whose echo is off, so that a signal ending the program while
// a password is typed gives the echo back first.
volatile std::sig_atomic_t echoOffFd = -1;

void echoOn(int fd) {
    termios mode;
    if (::tcgetattr(fd, &mode) != 0) return;
    mode.c_lflag |= ECHO;
    ::tcsetattr(fd, TCSANOW, &mode);
}

void giveEchoBackAndDie(int number) {
    if (echoOffFd >= 0) echoOn(echoOffFd);
    ::signal(number, SIG_DFL);
    ::raise(number);
}

void guardAgainstDyingWithoutEcho() {
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        // Signals someone else handles (serve's clean stop) are left to them.
        if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(number, giveEchoBackAndDie);
    }
}

}  // namespace

Prompter::Prompter(LineReader& input, bool fromStdin)
    : input_(input), fromStdin_(fromStdin), terminal_(isTerminal(input.fd())) {}

bool Prompter::isTerminal(int fd) {
    return ::isatty(fd) == 1;
}

void Prompter::setEcho(int fd, bool on) {
    if (on) {
        echoOn(fd);
        echoOffFd = -1;
        return;
    }
    termios mode;
    if (::tcgetattr(fd, &mode) != 0) return;
    guardAgainstDyingWithoutEcho();
    echoOffFd = fd;
    mode.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(fd, TCSANOW, &mode);
}

void Prompter::say(const std::string& text) {
    writeAll(STDERR_FILENO, text);
}

void Prompter::writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += std::size_t(wrote);
    }
}

std::string Prompter::secret(const std::string& label) {
    if (!fromStdin_ && !terminal_)
        throw CommandFailure("There is no terminal to ask for the " + label +
                             " on. Give it on standard input with --password-stdin.");
    // Never echoed, also when --password-stdin is typed at a terminal; the
    // echo goes off before the prompt invites typing.
    if (terminal_) setEcho(input_.fd(), false);
    if (!fromStdin_) {
        std::string prompt = label;
        if (!prompt.empty() && prompt[0] >= 'a' && prompt[0] <= 'z') prompt[0] -= 'a' - 'A';
        say(prompt + ": ");
    }
    std::optional<std::string> answer = input_.next();
    if (terminal_) {
        setEcho(input_.fd(), true);
        say("\n");  // the user's Enter was not echoed
    }
    if (!answer) throw CommandFailure("Standard input ended before the " + label + " was given.");
    return *answer;
}

std::string Prompter::newSecret(const std::string& label) {
    std::string first = secret(label);
    if (first.empty()) throw CommandFailure("The " + label + " must not be empty.");
    if (!fromStdin_ && secret(label + " (again)") != first)
        throw CommandFailure("The two entries of the " + label + " differ.");
    return first;
}
