#pragma once
// The two ways a palisor command ends badly, besides the vault's own errors.
#include <stdexcept>
#include <string>
#include <system_error>
#include "core/common/AsciiText.h"

// Wrong use of the command line: reported as one line, exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure the app itself detects (no answer to a prompt, an existing
// output file, an ambiguous item): reported like a vault error, status 1.
class CommandFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "Cannot <action> <path>: <the system's reason>." for a failed file
// operation, the reason in the words of the system's error text.
inline CommandFailure fileFailure(const std::string& action, const std::string& path,
                                  const std::error_code& code) {
    std::string reason = code.message();
    if (!reason.empty()) reason[0] = AsciiText::lower(reason[0]);
    return CommandFailure("Cannot " + action + " " + path + ": " + reason + ".");
}
