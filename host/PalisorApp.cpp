/*
 * Turns the command line into one run of a command. run calls dispatch, maps each kind of
 * exception to a message and an exit status, then checks that standard output was written.
 * dispatch answers help and version itself, finds the command in the static table and parses its
 * arguments. It then builds the CommandEnvironment handed to the command: one LineReader over
 * standard input, the Prompter over it, the key store and the vault path. overview and help render
 * the same table.
 */
#include "host/PalisorApp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include "core/common/Json.h"
#include "host/AppPaths.h"
#include "host/Arguments.h"
#include "host/CommandErrors.h"
#include "host/LineReader.h"
#include "host/Prompter.h"
#include "host/SecretKeyStore.h"
#include "host/Version.h"
#include "host/commands/AgentAccessCommand.h"
#include "host/commands/Command.h"
#include "host/commands/ControlCommand.h"
#include "host/commands/ExportCommand.h"
#include "host/commands/ImportCommand.h"
#include "host/commands/InitCommand.h"
#include "host/commands/ListCommand.h"
#include "host/commands/PasswdCommand.h"
#include "host/commands/ReceiveCommand.h"
#include "host/commands/RenameCommand.h"
#include "host/commands/ReportCommand.h"
#include "host/commands/RestoreCommand.h"
#include "host/commands/ServeCommand.h"
#include "host/commands/SettingsCommand.h"
#include "host/commands/ShareCommand.h"
#include "host/commands/StrengthenCommand.h"
#include "host/commands/TrashCommand.h"
#include "host/commands/UnlockCommand.h"

namespace PalisorApp {

namespace {

// The commands in the order "palisor --help" lists them.
const std::vector<const Command*>& commands() {
    // Local statics are built on first use and live for the whole process, so the pointers stored
    // in all never dangle.
    static const InitCommand init;
    static const ServeCommand serve;
    static const ListCommand list;
    static const ImportCommand importFile;
    static const ExportCommand exportItems;
    static const ShareCommand share;
    static const ReceiveCommand receive;
    static const ReportCommand report;
    static const AgentAccessCommand agentAccess;
    static const SettingsCommand settings;
    static const TrashCommand trash;
    static const RestoreCommand restore;
    static const PasswdCommand passwd;
    static const StrengthenCommand strengthen;
    static const RenameCommand rename;
    static const UnlockCommand unlock;
    static const std::vector<const Command*> all = {
        &init,
        &serve,
        &list,
        &importFile,
        &exportItems,
        &share,
        &receive,
        &report,
        &agentAccess,
        &settings,
        &trash,
        &restore,
        &passwd,
        &strengthen,
        &rename,
        &ControlCommand::status,
        &unlock,
        &ControlCommand::lock,
        &ControlCommand::approve,
        &ControlCommand::deny,
        &ControlCommand::clients,
        &ControlCommand::revoke,
        &ControlCommand::code,
        &ControlCommand::newCode,
    };
    return all;
}

// Linear search by exact name; nullptr for an unknown name, which dispatch turns into a usage
// error and help into an empty text.
const Command* find(const std::string& name) {
    for (const Command* command : commands())
        if (name == command->name()) return command;
    return nullptr;
}

int report(const std::string& message, int status) {
    Prompter::say(message + "\n");
    return status;
}

// A file-system failure that no command turned into words of its own: its
// text is "<call> <path>: <reason>", shown as "Cannot <verb> <path>: <reason>."
std::string fileSystemMessage(const std::system_error& error) {
    static const std::pair<const char*, const char*> verbs[] = {
        {"open", "open"},    {"read", "read"},
        {"write", "write"},  {"create", "create"},
        {"mkdir", "create"}, {"rename", "rename"},
        {"fsync", "save"},   {"chmod", "set the mode of"},
        {"stat", "look at"}, {"remove", "remove"},
        {"opendir", "list"}, {"close", "close"},
    };
    // For example, a text "mkdir /x/y: Permission denied" with that reason loses its ": Permission
    // denied" suffix, the call is "mkdir", the verb "create", and fileFailure gets the path
    // "/x/y". An unknown call, or a text with no space, keeps the whole text with the verb "use".
    std::string what = error.what();
    const std::string reason = error.code().message();
    if (what.ends_with(": " + reason)) what.resize(what.size() - reason.size() - 2);
    std::string verb, path;
    const std::size_t space = what.find(' ');
    const std::string call = what.substr(0, space);
    for (const auto& [name, text] : verbs)
        if (call == name) verb = text;
    if (verb.empty() || space == std::string::npos)
        return fileFailure("use", what, error.code()).what();
    return fileFailure(verb, what.substr(space + 1), error.code()).what();
}

int dispatch(const std::vector<std::string>& words) {
    // No words at all is a usage error (status 2), not the overview.
    if (words.empty()) throw Arguments::usage("", "missing command");
    const std::string& name = words[0];
    // Help and version are answered before any command is looked up, so they need no vault and
    // touch no data directory.
    if (name == "--help" || name == "-h" || name == "help") {
        std::cout << overview();
        return 0;
    }
    if (name == "--version" || name == "version") {
        if (words.size() > 1) throw Arguments::usage("", name + " takes no arguments");
        std::cout << "palisor " << PalisorVersion::text << "\n";
        return 0;
    }
    const Command* command = find(name);
    if (!command) throw Arguments::usage("", "unknown command “" + name + "”");

    Arguments args = command->parse({words.begin() + 1, words.end()});
    // The environment is set up only after this, so a command's help needs no vault path or key
    // store.
    if (args.help()) {
        std::cout << command->help();
        return 0;
    }

    if (std::optional<std::string> warning = AppPaths::narrowDataDirectory())
        std::cerr << *warning << std::endl;
    LineReader input(STDIN_FILENO);
    Prompter prompter(input, args.has("--password-stdin"));
    SecretKeyStore keys(AppPaths::keysDirectory());
    // An empty --vault value and an empty default path both end as a usage error at the check
    // below.
    CommandEnvironment env{args.value("--vault").value_or(AppPaths::defaultVault()), prompter, keys,
                           std::cout};
    if (env.vaultPath.empty()) throw args.usage("--vault needs a path");
    int status = command->run(args, env);
    // Flushed here so that a failed write shows in the stream state that run checks afterwards.
    std::cout.flush();
    return status;
}

}  // namespace

std::string overview() {
    std::string text =
        "palisor — the Palisor app without a window: keeps your vault and serves psr\n\n"
        "Usage: palisor COMMAND [OPTIONS]\n\n";
    for (const Command* command : commands()) {
        std::string name = command->name();
        // Pads or cuts the name to 14 columns so the summaries line up; a longer name would be
        // truncated.
        name.resize(14, ' ');
        text += "  " + name + command->description().summary + "\n";
    }
    text += "  version       print the version (also --version)\n\n";
    text += Command::commonHelp;
    text += "Run \"palisor COMMAND --help\" for one command.\n";
    return text;
}

std::string help(const std::string& name) {
    const Command* command = find(name);
    return command ? command->help() : "";
}

int run(const std::vector<std::string>& words) {
    int status;
    try {
        // std::system_error is caught ahead of std::exception, its base, so it gets the reworded
        // message instead of its raw text.
        status = dispatch(words);
    } catch (const UsageError& error) {
        status = report(error.what(), 2);
    } catch (const std::system_error& error) {
        status = report(fileSystemMessage(error), 1);
    } catch (const nlohmann::json::exception&) {
        // Every file is read where its name is known and refused there; this
        // only keeps the JSON library's own text from reaching the user.
        status = report("A file Palisor read is not in the form it expects.", 1);
    } catch (const std::exception& error) {
        // The vault's errors, the app's own failures, file-system and JSON
        // errors: each carries the message for the user.
        status = report(error.what(), 1);
    }
    // Output that could not be written is a failure; a reader that went away
    // is not reported, as with other command-line tools.
    errno = 0;
    // errno is cleared first so that a failure here leaves its own code; when none is set, EIO is
    // used.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout) return status;
    int error = errno ? errno : EIO;
    // EPIPE means the reader closed the pipe: the status is still 1, but nothing is printed.
    if (error != EPIPE)
        report(std::string("Could not write to standard output (") + std::strerror(error) + ").",
               1);
    return 1;
}

}  // namespace PalisorApp
