#pragma once
// The command line of one palisor command: options ("--vault PATH",
// "--vault=PATH", flags such as "--csv") and positional arguments. Anything
// unexpected is a UsageError whose text is the one line to show.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/CommandErrors.h"

struct OptionSpec {
    std::string name;  // with its dashes: "--vault"
    bool takesValue = false;
    bool repeatable = false;
};

class Arguments {
  public:
    // Parses the words after the command name. "--help" anywhere asks for
    // help and skips every other check; "--" ends the options. Throws
    // UsageError for an unknown option, a missing value, a repeated option
    // that is not repeatable, fewer positionals than `required` names (the
    // first missing one is named in the message) or more than maxPositionals.
    static Arguments parse(const std::string& command, const std::vector<std::string>& words,
                           const std::vector<OptionSpec>& options,
                           const std::vector<std::string>& required, std::size_t maxPositionals);

    bool help() const { return help_; }
    bool has(const std::string& option) const { return values_.count(option) > 0; }
    // The value of an option given once; nullopt when it was not given.
    std::optional<std::string> value(const std::string& option) const;
    // Every value of a repeatable option, in order.
    std::vector<std::string> values(const std::string& option) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    // The option's value as a decimal integer within min … max; UsageError
    // otherwise. nullopt when the option was not given.
    std::optional<std::int64_t> integer(const std::string& option, std::int64_t min,
                                        std::int64_t max) const;

    // A UsageError for this command: "palisor CMD: problem (see …)".
    UsageError usage(const std::string& problem) const;
    static UsageError usage(const std::string& command, const std::string& problem);

  private:
    std::string command_;
    bool help_ = false;
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positionals_;
};

// Reads a whole decimal integer (optional sign); nullopt for anything else or
// a value outside the 64-bit range.
std::optional<std::int64_t> parseInteger(const std::string& text);
