/*
 * Hands out lines from a private buffer that fill tops up with one read per call. next loops: it
 * takes a complete line if there is one, otherwise it reads more. It marks end of input once read
 * returns zero or fails, and after that an unterminated remainder is given as the last line. A
 * wakeFd lets poll end the wait before any read.
 */
#include "host/LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "core/common/SecretMemory.h"

LineReader::LineReader(int fd) : fd_(fd) {}

bool LineReader::takeLine(std::string& line) {
    std::size_t newline = buffer_.find('\n');
    if (newline == std::string::npos) {
        if (!ended_ || buffer_.empty()) return false;
        newline = buffer_.size();
    }
    line.assign(buffer_, 0, newline);
    std::size_t before = buffer_.size();
    // Erases the newline too, except for a final line that has none; the wipe then covers the
    // stale bytes that erase shifted beyond the string's new length.
    buffer_.erase(0, newline == buffer_.size() ? newline : newline + 1);
    // A line may be a password: none of it stays behind in the buffer.
    SecretMemory::wipe(buffer_.data() + buffer_.size(), before - buffer_.size());
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::optional<bool> LineReader::fill(int wakeFd) {
    if (wakeFd >= 0) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        for (;;) {
            int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return false;
            // The wake descriptor is checked before the input, so a stop wins even when input is
            // ready at the same time.
            if (fds[1].revents) return std::nullopt;
            if (fds[0].revents) break;
        }
    }
    char chunk[4096];
    for (;;) {
        ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer_.append(chunk, std::size_t(got));
        SecretMemory::wipe(chunk, std::size_t(got));
        return true;
    }
}

std::optional<std::string> LineReader::next() {
    std::string line;
    return next(line, -1) == Status::line ? std::optional<std::string>(line) : std::nullopt;
}

LineReader::Status LineReader::next(std::string& line, int wakeFd) {
    for (;;) {
        if (takeLine(line)) return Status::line;
        if (ended_) return Status::end;
        std::optional<bool> filled = fill(wakeFd);
        if (!filled) return Status::interrupted;
        if (!*filled) ended_ = true;
    }
}
