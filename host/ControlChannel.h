#pragma once
// The control channel of a running "palisor serve": a Unix socket in a
// private directory of the user (see AppPaths::controlSocket) through which
// "palisor status", "unlock", "lock", "approve" and the like reach the app
// from any terminal. It serves only the app's own user: the directory is
// 0700, the socket 0600, and a connection whose peer (SO_PEERCRED) is another
// uid is closed without an answer.
//
// One exchange per connection, one line of JSON each way:
//   request  {"command": "approve ID"}   (a console command line)
//            {"command": "unlock", "password": "…"}
//   answer   {"ok": true|false, "locked": true|false, "text": "lines\n"}
// The commands are the console's own (PalisorHost::perform), limited to
// those the channel offers; everything runs on the main context.
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <memory>
#include <string>

#include "host/PalisorHost.h"

class ControlChannel {
  public:
    ControlChannel(asio::io_context& main, PalisorHost& host, std::string path);
    ~ControlChannel();  // stops listening and removes the socket
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Creates the private directory and listens. A socket left behind by an
    // app that is gone is replaced; CommandFailure when another app answers
    // on it or the socket cannot be made (std::system_error when the
    // directory cannot).
    void start();

    // The longest request line taken; a password fits many times over.
    static constexpr std::size_t maxRequest = 64 * 1024;

  private:
    struct Session;
    void accept();
    void handle(const std::shared_ptr<Session>& session);
    static void answer(const std::shared_ptr<Session>& session, const PalisorHost::Reply& reply,
                       bool locked);

    asio::io_context& main_;
    PalisorHost& host_;
    std::string path_;
    asio::local::stream_protocol::acceptor acceptor_;
    unsigned long long inode_ = 0;  // of the socket this app made
};
