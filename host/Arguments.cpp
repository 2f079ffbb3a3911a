/*
 * Turns a command's words into options and positionals, and converts option values to checked
 * integers. parse first scans for help, then walks the words once. It matches each dash word
 * against the OptionSpec list and stores the values under the option's name, and value, values and
 * integer later read that map. Every problem becomes a UsageError built by usage, so the message
 * names the command and points to its help.
 */
#include "host/Arguments.h"

#include <charconv>

std::optional<std::int64_t> parseInteger(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // A leading plus is skipped here because from_chars accepts only a minus sign.
    if (begin != end && *begin == '+') ++begin;
    std::int64_t value = 0;
    auto [ptr, error] = std::from_chars(begin, end, value);
    // Trailing text fails the parse: "12abc" and "0x10" stop before the end, so ptr != end and
    // nullopt results. A value out of the 64-bit range sets an error.
    if (begin == end || error != std::errc() || ptr != end) return std::nullopt;
    return value;
}

UsageError Arguments::usage(const std::string& command, const std::string& problem) {
    std::string who = command.empty() ? "palisor" : "palisor " + command;
    return UsageError(who + ": " + problem + " (see “" + who + " --help”)");
}

UsageError Arguments::usage(const std::string& problem) const {
    return usage(command_, problem);
}

Arguments Arguments::parse(const std::string& command, const std::vector<std::string>& words,
                           const std::vector<OptionSpec>& options,
                           const std::vector<std::string>& required, std::size_t maxPositionals) {
    Arguments result;
    result.command_ = command;
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            result.help_ = true;
            return result;
        }
    }
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" and every word after "--" are positionals.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            result.positionals_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::optional<std::string> inlineValue;
        if (std::size_t equals = word.find('='); equals != std::string::npos) {
            name = word.substr(0, equals);
            inlineValue = word.substr(equals + 1);
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& option : options)
            if (option.name == name) spec = &option;
        if (!spec) throw result.usage("unknown option " + name);
        // has() is checked before this word is recorded, so the first occurrence always passes.
        if (result.has(name) && !spec->repeatable)
            throw result.usage(name + " is given more than once");
        std::string value;
        if (spec->takesValue) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < words.size()) {
                // The next word is taken as the value even when it starts with a dash: "--vault
                // --csv" gives --vault the value "--csv".
                value = words[++i];
            } else {
                throw result.usage(name + " needs a value");
            }
        } else if (inlineValue) {
            throw result.usage(name + " takes no value");
        }
        // Flags record an empty string, so has() and the repeat check work for them too.
        result.values_[name].push_back(value);
    }
    std::size_t count = result.positionals_.size();
    // With required {"ID", "NAME"} and one positional, count is 1 and the message is "missing
    // NAME".
    if (count < required.size()) throw result.usage("missing " + required[count]);
    if (count > maxPositionals)
        throw result.usage("unexpected argument “" + result.positionals_[maxPositionals] + "”");
    return result;
}

std::optional<std::string> Arguments::value(const std::string& option) const {
    auto found = values_.find(option);
    if (found == values_.end()) return std::nullopt;
    // Returns the last value given; a non-repeatable option has only one.
    return found->second.back();
}

std::vector<std::string> Arguments::values(const std::string& option) const {
    auto found = values_.find(option);
    return found == values_.end() ? std::vector<std::string>{} : found->second;
}

std::optional<std::int64_t> Arguments::integer(const std::string& option, std::int64_t min,
                                               std::int64_t max) const {
    std::optional<std::string> text = value(option);
    if (!text) return std::nullopt;
    std::optional<std::int64_t> number = parseInteger(*text);
    if (!number || *number < min || *number > max)
        throw usage(option + " needs a whole number from " + std::to_string(min) + " to " +
                    std::to_string(max));
    return number;
}
