/*
 * Serves the control socket. start prepares a private directory and a 0600 listening socket, then
 * accept loops, handing each connection from the app's own user to handle. handle reads one
 * newline-terminated JSON request and picks the command word. It passes the line to the host's
 * perform, or hands unlock to the asynchronous unlockWith. answer writes one JSON line and closes
 * the connection. Each connection's state lives in a Session shared by the pending callbacks, so
 * it stays alive until the last callback finishes.
 */
#include "host/ControlChannel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <set>
#include <system_error>

#include "core/common/Json.h"
#include "host/AppPaths.h"
#include "host/CommandErrors.h"

namespace {

// The console commands the channel offers; "unlock" comes with its password.
const std::set<std::string> offered = {"status", "lock", "approve",  "deny",     "clients",
                                       "revoke", "code", "new-code", "requests", "unlock"};
// Those whose outcome also goes to the console (and so to the log).
const std::set<std::string> logged = {"lock", "approve", "deny", "revoke", "new-code"};

bool peerIsOwnUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // When the peer's credentials cannot be read, the caller treats the peer as another user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid();
}

// Whether an app listens on `path` now.
bool answers(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // A successful connect means something is listening; a refused one marks a socket file left
    // behind.
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

struct ControlChannel::Session {
    explicit Session(asio::io_context& main) : socket(main) {}
    asio::local::stream_protocol::socket socket;
    std::string buffer;
    std::string reply;
};

ControlChannel::ControlChannel(asio::io_context& main, PalisorHost& host, std::string path)
    : main_(main), host_(host), path_(std::move(path)), acceptor_(main) {}

ControlChannel::~ControlChannel() {
    std::error_code ignored;
    acceptor_.close(ignored);
    // Only the socket this app made: another app may have taken the name since.
    struct stat st;
    // inode_ stays 0 when start never bound, so nothing is unlinked in that case.
    if (inode_ && ::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
}

void ControlChannel::start() {
    if (path_.size() >= sizeof(sockaddr_un{}.sun_path))
        throw CommandFailure("The control socket's path is too long for a socket: " + path_);
    std::string directory = path_.substr(0, path_.rfind('/'));
    AppPaths::makePrivateDirectory(directory);
    struct stat st;
    // lstat rather than stat, so a symlink in place of the directory is rejected, as is a
    // directory owned by another uid.
    if (::lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw CommandFailure("The directory " + directory + " is not a private one of this user.");
    if (::lstat(path_.c_str(), &st) == 0) {
        if (answers(path_))
            throw CommandFailure("Another palisor serve is running; it answers at " + path_ + ".");
        ::unlink(path_.c_str());  // left behind by an app that ended without cleaning up
    }

    // The socket is created 0600 rather than narrowed after bind, so that it
    // is never open to others even for a moment.
    asio::local::stream_protocol::endpoint endpoint(path_);
    acceptor_.open(endpoint.protocol());
    // A umask of 0177 masks the group, other and owner-execute bits, so the socket is created
    // 0600. The old mask is restored right after bind.
    mode_t previous = ::umask(0177);
    std::error_code error;
    acceptor_.bind(endpoint, error);
    ::umask(previous);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        throw CommandFailure("Could not make the control socket " + path_ + " (" + error.message() +
                             ").");
    if (::lstat(path_.c_str(), &st) == 0) inode_ = st.st_ino;
    accept();
}

void ControlChannel::accept() {
    auto session = std::make_shared<Session>(main_);
    acceptor_.async_accept(session->socket, [this, session](std::error_code error) {
        // Closing the acceptor in the destructor cancels the pending accept; returning here ends
        // the loop instead of re-arming it.
        if (error == asio::error::operation_aborted) return;
        if (!error) {
            if (peerIsOwnUser(session->socket.native_handle()))
                handle(session);
            else
                session->socket.close(error);  // another user: no answer at all
        }
        // Re-armed after every other outcome, errors included, so one failed accept does not stop
        // the channel.
        accept();
    });
}

void ControlChannel::handle(const std::shared_ptr<Session>& session) {
    asio::async_read_until(
        session->socket, asio::dynamic_buffer(session->buffer, maxRequest), '\n',
        [this, session](std::error_code error, std::size_t length) {
            // A read error, an end of stream before a newline, or a line beyond maxRequest drops
            // the session. Its socket closes when the last reference goes.
            if (error) return;
            std::optional<Json> request =
                JsonText::tryParse(std::string_view(session->buffer).substr(0, length));
            const Json* command = request && request->is_object()
                                      ? JsonRead::optMember(*request, "command")
                                      : nullptr;
            std::string line = command && command->is_string() ? command->get<std::string>() : "";
            // The command word is the text before the first space: "approve 7" gives "approve". A
            // missing or non-string command gives "", which is not offered.
            std::string word = line.substr(0, line.find(' '));
            if (!offered.count(word))
                return answer(session, {false, "The app offers no such command.\n"},
                              host_.locked());
            if (word == "unlock") {
                const Json* password = JsonRead::optMember(*request, "password");
                if (!password || !password->is_string() || password->get<std::string>().empty())
                    return answer(session, {false, "Unlocking needs the master password.\n"},
                                  host_.locked());
                // The password travels only in this call, never in the line given to perform. The
                // reply arrives later through the callback, and locked is read then.
                host_.unlockWith(password->get<std::string>(),
                                 [this, session](const PalisorHost::Reply& reply) {
                                     answer(session, reply, host_.locked());
                                 });
                return;
            }
            PalisorHost::Reply reply = host_.perform(line);
            // Drops the reply's last character, the trailing newline, before printing.
            if (logged.count(word)) PalisorHost::print(reply.text.substr(0, reply.text.size() - 1));
            answer(session, reply, host_.locked());
        });
}

void ControlChannel::answer(const std::shared_ptr<Session>& session,
                            const PalisorHost::Reply& reply, bool locked) {
    // The text may hold bytes that are not UTF-8 (a file name): they are
    // replaced rather than failing the answer.
    Json message{{"ok", reply.ok}, {"locked", locked}, {"text", reply.text}};
    // The reply is kept in the session because async_write reads it after this function returns.
    session->reply = message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    asio::async_write(session->socket, asio::buffer(session->reply),
                      [session](std::error_code, std::size_t) {
                          std::error_code ignored;
                          session->socket.close(ignored);
                      });
}
