/*
 * Keeps a command's Description, builds its help text from that description, and parses its words
 * using the command's own options plus --vault and --password-stdin, which every command shares.
 * The usage line, summary, optional details and the common help are put together in that order.
 */
#include "host/commands/Command.h"

#include <utility>

const char* const Command::commonHelp =
    "Every command takes:\n"
    "  --vault PATH       the vault file (default: $XDG_DATA_HOME/Palisor/Main.vault,\n"
    "                     or ~/.local/share/Palisor/Main.vault)\n"
    "  --password-stdin   read every answer the command would ask for on the terminal\n"
    "                     from standard input instead, one line each, in the order\n"
    "                     asked: the master password, the Secret Key when this\n"
    "                     computer does not keep it yet, then any new password or\n"
    "                     share passphrase\n"
    "ITEM is an item's id, or its whole title in any letter case.\n";

Command::Command(Description description) : description_(std::move(description)) {}

std::string Command::help() const {
    const Description& d = description_;
    std::string synopsis = d.synopsis;
    std::string text = std::string("Usage: palisor ") + d.name +
                       (synopsis.empty() ? "" : " " + synopsis) +
                       " [--vault PATH] [--password-stdin]\n\n" + d.summary + ".\n";
    // Details are added only when the text is non-empty, and an empty synopsis adds no space after
    // the name.
    if (*d.details) text += std::string("\n") + d.details;
    text += std::string("\n") + commonHelp;
    return text;
}

Arguments Command::parse(const std::vector<std::string>& words) const {
    // The shared options are appended to a copy, so the Description's own list stays unchanged.
    std::vector<OptionSpec> options = description_.options;
    options.push_back({"--vault", true});
    options.push_back({"--password-stdin"});
    return Arguments::parse(description_.name, words, options, description_.required,
                            description_.maxPositionals);
}
