#pragma once
// Asks the user for secrets: the master password, the Secret Key, a new
// password, a share passphrase. On a terminal the answer is typed without
// echo after a prompt on standard error. With --password-stdin every answer
// is the next line of standard input instead, in the order the command asks,
// and no prompt is shown. Secrets never come from arguments or the
// environment.
#include <string>

#include "host/LineReader.h"

class Prompter {
  public:
    // `input` reads standard input; `fromStdin` is --password-stdin.
    Prompter(LineReader& input, bool fromStdin);

    // One answer. `label` names it as in a sentence ("master password"; the
    // prompt capitalises it). Throws
    // CommandFailure when there is no terminal and no --password-stdin, or
    // when standard input ends first.
    std::string secret(const std::string& label);
    // A new secret: typed twice on a terminal (CommandFailure when the two
    // differ), read once with --password-stdin. Empty answers are refused.
    std::string newSecret(const std::string& label);

    bool fromStdin() const { return fromStdin_; }
    // Standard input, for whoever reads on after the answers (serve's console).
    LineReader& input() { return input_; }
    // Whether standard input is a terminal the user can answer on.
    bool terminal() const { return terminal_; }

    static bool isTerminal(int fd);
    // Turns the terminal's echo on or off; does nothing for a non-terminal.
    static void setEcho(int fd, bool on);
    // Writes `text` to standard error in one piece.
    static void say(const std::string& text);
    // Writes all of `text` to `fd`, as far as it takes it.
    static void writeAll(int fd, const std::string& text);

  private:
    LineReader& input_;
    bool fromStdin_;
    bool terminal_;
};
