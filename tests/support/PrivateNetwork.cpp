/*
 * Moves the test program into a network namespace of its own during static initialisation and
 * keeps the result for entered() and whyNot(). enter() first asks for a plain network namespace.
 * If that is refused, it creates a user namespace together with the network namespace and maps the
 * caller's own uid and gid into it through /proc/self. Either way the loopback interface must then
 * come up, and the outcome with its reason is stored once in a constant that the two accessors
 * only read.
 */
#include "tests/support/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace PrivateNetwork {

namespace {

// The file is opened without O_CREAT, so a missing path fails. The text must go out in a single
// write call, and a short write counts as a failure just like an open or write error.
bool writeFile(const char* path, const std::string& text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

// Brings the loopback interface of the current namespace up.
bool loopbackUp(std::string& why) {
    // The datagram socket is only a handle for the interface ioctls. If it cannot be made, ok is
    // false and the reason takes socket()'s errno.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that adding UP and RUNNING keeps every other flag lo already
    // has.
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok)
        why =
            std::string("the loopback interface could not be brought up: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return ok;
}

// entered stays false unless enter() gets through to a loopback that is up; why holds the reason
// otherwise.
struct Outcome {
    bool entered = false;
    std::string why;
};

Outcome enter() {
    Outcome outcome;
    if (::unshare(CLONE_NEWNET) != 0) {
        // Kept because the second unshare overwrites errno, and the message reports both failures.
        int first = errno;
        // Without the privilege, a user namespace that maps the user to
        // itself gives it (where the system allows user namespaces).
        uid_t uid = ::getuid();
        // Read before the second unshare, because inside the new user namespace, until the maps
        // are written, the caller's ids are unmapped.
        gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            outcome.why = std::string("this user may not create one (") + std::strerror(first) +
                          "; a user namespace: " + std::strerror(errno) + ")";
            return outcome;
        }
        // An unprivileged process may not write gid_map until setgroups is denied, so this order
        // is needed. Each map maps one id, the caller's, to itself; uid 1000, for example, is
        // written as "1000 1000 1".
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map",
                       std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map",
                       std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
            outcome.why = "the user namespace could not map this user";
            return outcome;
        }
    }
    // Whichever way the namespace was made, it only counts as entered once lo is up; loopbackUp
    // fills why when it is not.
    outcome.entered = loopbackUp(outcome.why);
    return outcome;
}

// Entered while the program starts, before main and so before any thread.
const Outcome outcome = enter();

}  // namespace

bool entered() {
    return outcome.entered;
}

std::string whyNot() {
    return outcome.why;
}

}  // namespace PrivateNetwork
