#pragma once
// The palisor program: reads the command line, runs one command and turns
// its outcome into the exit status (0 done, 1 failed with the vault's or the
// app's message on standard error, 2 wrong usage with a one-line error).
#include <string>
#include <vector>

namespace PalisorApp {

// `words` are the arguments after the program name.
int run(const std::vector<std::string>& words);

// The text of "palisor --help", and of "palisor COMMAND --help" (empty for an
// unknown command).
std::string overview();
std::string help(const std::string& command);

}  // namespace PalisorApp
