/*
 * Holds one run's port, environment and descriptors. line gathers standard-output text in
 * pending_, flush writes it out, and error writes straight to standard error.
 */
#include "cli/Session.h"

#include <unistd.h>

#include <cerrno>

namespace {

// Writes all of `bytes`; 0, or the errno of the failing write.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            // A write interrupted by a signal is retried. A partial write loops on the remainder.
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(std::size_t(wrote));
    }
    return 0;
}

}  // namespace

Session::Session(std::uint16_t port, std::vector<std::string> environment, int input, int output,
                 int error)
    : port_(port),
      environment_(std::move(environment)),
      input_(input),
      output_(output),
      error_(error) {}

std::optional<std::string> Session::variable(std::string_view name) const {
    // The size check and the '=' right after the name stop HOME from matching "HOMEDIR=...".
    for (const std::string& entry : environment_)
        if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name))
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

void Session::line(std::string_view text) {
    pending_ += text;
    pending_ += '\n';
}

int Session::flush() {
    // pending_ is emptied before the write, so text from a failed write is dropped and never
    // resent.
    std::string bytes = std::move(pending_);
    pending_.clear();
    return writeAll(output_, bytes);
}

void Session::error(std::string_view message) const {
    std::string whole(message);
    whole += '\n';
    writeAll(error_, whole);
}
