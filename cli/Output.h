#pragma once
// How psr's code reports a failure: it throws, and the command line catches
// it at the top, shows the message on standard error and ends with status 1.
#include <stdexcept>
#include <string>
#include <string_view>

namespace Output {
// A failure whose what() is the one line shown to the user.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws Failure(message).
[[noreturn]] void fail(std::string_view message);
}  // namespace Output
