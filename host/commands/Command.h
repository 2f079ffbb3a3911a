#pragma once
// One palisor command: its name, its help text, the options and positional
// arguments it takes, and its body. PalisorApp parses the command line
// against the description, shows help() for --help and otherwise calls
// run(), which prints the result on env.out and returns the exit status.
// Failures are thrown (UsageError, CommandFailure, VaultError, the file
// system's and JSON's own errors); PalisorApp reports them.
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "host/Arguments.h"
#include "host/Prompter.h"
#include "host/SecretKeyStore.h"

// What a command works with besides its arguments.
struct CommandEnvironment {
    std::string vaultPath;
    Prompter& prompter;
    const SecretKeyStore& keys;
    std::ostream& out;
};

class Command {
  public:
    struct Description {
        const char* name = "";
        const char* summary = "";                // one line, without a full stop
        const char* synopsis = "";               // after "palisor NAME"
        const char* details = "";                // the rest of the help, each line ending in "\n"
        std::vector<OptionSpec> options = {};    // besides --vault and --password-stdin
        std::vector<std::string> required = {};  // names of the positionals that must be given
        std::size_t maxPositionals = 0;
    };

    explicit Command(Description description);
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const Description& description() const { return description_; }
    const char* name() const { return description_.name; }

    // The text of "palisor NAME --help".
    std::string help() const;
    // Parses the words after the command name: its own options, --vault and
    // --password-stdin, and its positionals. Throws Arguments::parse's errors.
    Arguments parse(const std::vector<std::string>& words) const;

    virtual int run(const Arguments& args, CommandEnvironment& env) const = 0;

    // On the options every command takes; ends every help text.
    static const char* const commonHelp;

  private:
    Description description_;
};
