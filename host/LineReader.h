#pragma once
// Reads lines from a file descriptor (standard input) with a buffer of its
// own, so that the answers read before serving and the console commands read
// afterwards come from one stream without losing what was read ahead.
#include <optional>
#include <string>

class LineReader {
  public:
    enum class Status { line, end, interrupted };

    explicit LineReader(int fd);

    // The next line without its "\n" (and a "\r" before it). A last line
    // without "\n" still counts; nullopt at end of input. Blocks.
    std::optional<std::string> next();
    // As next(), but gives up with `interrupted` as soon as `wakeFd` becomes
    // readable, so that a thread waiting here can be stopped.
    Status next(std::string& line, int wakeFd);

    int fd() const { return fd_; }

  private:
    bool takeLine(std::string& line);
    std::optional<bool> fill(int wakeFd);  // true: read, false: end, nullopt: woken

    int fd_;
    std::string buffer_;
    bool ended_ = false;
};
