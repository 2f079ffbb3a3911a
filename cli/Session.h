#pragma once
// One run of psr: the port the app is reached on, the environment the command
// reads (HOME, XDG_DATA_HOME, the variables `psr run` resolves) and the three
// standard streams. The binary makes one for its own process and port 7878;
// tests make their own, with a port of their choosing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Session {
  public:
    Session(std::uint16_t port, std::vector<std::string> environment, int input = 0, int output = 1,
            int error = 2);

    std::uint16_t port() const { return port_; }
    // "NAME=value" entries, in order.
    const std::vector<std::string>& environment() const { return environment_; }
    // The value of the first entry named `name`; nullopt when there is none.
    std::optional<std::string> variable(std::string_view name) const;

    int inputFd() const { return input_; }
    int outputFd() const { return output_; }
    int errorFd() const { return error_; }

    // Adds the text and one newline to standard output; nothing is written
    // until flush.
    void line(std::string_view text);
    // Writes what line() gathered. Returns 0, or the errno of the write that
    // failed (what was not written is dropped).
    int flush();
    // Writes the message and one newline to standard error in a single write.
    void error(std::string_view message) const;

  private:
    std::uint16_t port_;
    std::vector<std::string> environment_;
    int input_, output_, error_;
    std::string pending_;
};
