/*
 * Sends one JSON request over the user's control socket, reads the reply until the server closes
 * the connection, and turns it into an Answer.
 */
#include "host/ControlClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/CommandErrors.h"
#include "host/Prompter.h"

namespace ControlClient {

namespace {

// Closes the socket on every exit from ask, including the throws below.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

Answer ask(const std::string& socketPath, const Json& request) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        throw CommandFailure("The control socket's path is too long for a socket: " + socketPath);
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // errno comes from whichever of socket or connect failed. A refused or missing socket reads as
    // the app not running.
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw CommandFailure("Palisor is not running: no palisor serve answers at " + socketPath +
                             " (" + std::strerror(errno) + ").");

    Prompter::writeAll(socket.get(), JsonText::compact(request) + "\n");
    std::string reply;
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(socket.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // The server closes after writing its single line, so end of file marks the whole answer.
        // A read error also ends the loop, keeping whatever arrived.
        if (got <= 0) break;
        reply.append(chunk, std::size_t(got));
    }
    std::optional<Json> parsed = JsonText::tryParse(reply);
    if (!parsed || !parsed->is_object())
        throw CommandFailure("The running palisor serve gave no answer at " + socketPath + ".");
    // Members that are missing or of the wrong type keep the defaults: not ok, locked and no text.
    Answer answer;
    if (const Json* ok = JsonRead::optMember(*parsed, "ok"); ok && ok->is_boolean())
        answer.ok = ok->get<bool>();
    if (const Json* locked = JsonRead::optMember(*parsed, "locked"); locked && locked->is_boolean())
        answer.locked = locked->get<bool>();
    if (const Json* text = JsonRead::optMember(*parsed, "text"); text && text->is_string())
        answer.text = text->get<std::string>();
    return answer;
}

}  // namespace ControlClient
