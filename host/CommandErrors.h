#pragma once
// The two ways a palisor command ends badly, besides the vault's own errors.
#include <stdexcept>
#include <string>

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
