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
#include "host/ControlCommands.h"
#include "host/LineReader.h"
#include "host/Prompter.h"
#include "host/SecretKeyStore.h"
#include "host/ServeCommand.h"
#include "host/VaultCommands.h"
#include "host/Version.h"

namespace PalisorApp {

namespace {

using Handler = int (*)(const Arguments&, CommandEnvironment&);

const char* controlText =
    "Reaches the running palisor serve of this user through its control channel;\n"
    "fails with status 1 when none is running.\n";

struct Command {
    const char* name;
    const char* summary;
    const char* synopsis;  // after "palisor NAME"
    const char* details;
    std::vector<OptionSpec> options;  // besides --vault and --password-stdin
    std::vector<std::string> required;
    std::size_t maxPositionals;
    Handler handler;
};

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"init",
         "create a new vault and its Secret Key",
         "[--name NAME] [--iterations N]",
         "Creates the vault file, asking for the new master password twice (once with\n"
         "--password-stdin). Prints the new Secret Key on a line beginning \"Secret Key: \"\n"
         "and keeps it for this user. Never replaces an existing vault file.\n"
         "  --name NAME       the vault's name (default: the file name without extension)\n"
         "  --iterations N    PBKDF2 iterations, 1 to 4294967295 (default 650000)\n",
         {{"--name", true}, {"--iterations", true}},
         {},
         0,
         VaultCommands::init},
        {"serve",
         "unlock the vault and serve the local API on 127.0.0.1",
         "[--locked] [--port N] [--disable extension|agent|cli]... [--auto-lock-seconds N]",
         "Unlocks the vault, removes items trashed more than 30 days ago and serves the\n"
         "local API on 127.0.0.1 until SIGINT or SIGTERM (or \"quit\"). Prints\n"
         "\"Pairing code: \" and six digits at start and whenever the code changes, and\n"
         "one line per API activity. Locks after the vault's autoLockMinutes without\n"
         "API use (0: never); while locked the API answers 423 and a client's request\n"
         "asks for the master password on the terminal. Saves made by other palisor\n"
         "commands meanwhile are picked up before the next request. Listens for\n"
         "\"palisor status\", \"palisor unlock\" and the other control commands on\n"
         "$XDG_RUNTIME_DIR/palisor/control (or \"control\" in the data directory).\n"
         "  --locked                  start locked, asking nothing (as a service does);\n"
         "                            \"palisor unlock\" opens the vault\n"
         "  --port N                  port to listen on (default 7878, the one psr uses)\n"
         "  --disable KIND            refuse pairing for extension, agent or cli clients\n"
         "  --auto-lock-seconds N     lock after N idle seconds instead (0: never)\n"
         "Lines typed at the terminal (or, with --password-stdin, the lines of standard\n"
         "input after the answers) are commands:\n"
         "  status                    the vault, its state, clients and requests\n"
         "  code | new-code           show the pairing code | make a new one\n"
         "  clients | revoke ID       list paired clients | unpair one\n"
         "  requests                  list connection requests waiting for approval\n"
         "  approve ID | deny ID      decide a connection request\n"
         "  deny all                  decline every waiting request\n"
         "  lock | unlock             lock now | unlock (the next line is the password)\n"
         "  write-back                replace a vault file that could not be read again\n"
         "                            with the copy being served\n"
         "  quit                      stop serving\n"
         "Each code-less connection request is shown on one line and waits for approve\n"
         "or deny. SIGUSR1 locks.\n",
         {{"--locked"}, {"--port", true}, {"--disable", true, true}, {"--auto-lock-seconds", true}},
         {},
         0,
         ServeCommand::run},
        {"list",
         "list the active items, one \"ID  Title\" line each",
         "",
         "",
         {},
         {},
         0,
         VaultCommands::list},
        {"import",
         "add the logins of a CSV file, or restore a JSON export",
         "FILE [--encoding NAME]",
         "Adds one item per row of a CSV export of another password manager or browser\n"
         "to the first visible vault. Columns are found by their header names (title,\n"
         "url, username, password, notes, otpauth, tags and their usual synonyms). It\n"
         "tells which columns it did not use and which rows it skipped, and leaves out\n"
         "rows that match an item already in the vault (same category, title, address,\n"
         "user name and password). A file of palisor's own \"export --json\" is restored\n"
         "instead: its items come back as they were (ids, vaults, fields, history,\n"
         "dates, trash), except those whose id the vault already holds.\n"
         "FILE is read as UTF-8, with or without a byte-order mark, or as UTF-16 with\n"
         "one; a file that is neither is refused, naming the line of the first byte that\n"
         "is not.\n"
         "  --encoding NAME   read FILE in another encoding, such as windows-1252,\n"
         "                    iso-8859-1 or iso-8859-15\n",
         {{"--encoding", true}},
         {"FILE"},
         1,
         VaultCommands::importFile},
        {"export",
         "write the items as CSV or the whole vault as JSON",
         "--csv|--json [--out FILE] [--force]",
         "Writes the active items as CSV, or everything the vault holds as JSON, in\n"
         "plain text: on standard output, or in FILE (created with mode 0600; an\n"
         "existing FILE is replaced only with --force).\n",
         {{"--csv"}, {"--json"}, {"--out", true}, {"--force"}},
         {},
         0,
         VaultCommands::exportItems},
        {"share",
         "seal one item into a passphrase-protected share file",
         "ITEM --out FILE [--expires-in DAYS] [--force]",
         "Writes ITEM, without its history, to the share file FILE (mode 0600) and\n"
         "prints the passphrase that opens it. Hand the two over separately.\n"
         "  --expires-in DAYS   the file no longer opens after DAYS days\n",
         {{"--out", true}, {"--expires-in", true}, {"--force"}},
         {"ITEM"},
         1,
         VaultCommands::share},
        {"receive",
         "add the item of a share file",
         "FILE",
         "Opens the share file FILE with its passphrase (asked after the vault's\n"
         "secrets) and adds its item under a new id to the first visible vault.\n",
         {},
         {"FILE"},
         1,
         VaultCommands::receive},
        {"report",
         "the Vuvovidori security report",
         "[--online] [--range-api URL]",
         "Prints the vault's health score and what needs attention: weak, reused and\n"
         "expiring passwords, http addresses, sites that offer two-factor sign-in.\n"
         "  --online          also look the passwords up in the breach corpus (only the\n"
         "                    first five hex digits of each SHA-1 leave the computer),\n"
         "                    unless the vault's vuvovidoriOnline setting is off\n"
         "  --range-api URL   the range API base address to ask instead\n",
         {{"--online"}, {"--range-api", true}},
         {},
         0,
         VaultCommands::report},
        {"agent-access",
         "allow or refuse AI agents one item",
         "ITEM on|off",
         "Switches \"Allow AI agents\" of ITEM: agents paired with the app (and psr mcp)\n"
         "see only items where it is on.\n",
         {},
         {"ITEM", "on|off"},
         2,
         VaultCommands::agentAccess},
        {"settings",
         "show or change a vault setting",
         "[KEY VALUE]",
         "Without arguments prints every setting; with KEY VALUE changes one:\n"
         "  autoLockMinutes N, clipboardClearSeconds N (whole numbers, 0 or more),\n"
         "  travelMode, vuvovidoriOnline, lockOnSleep (true or false).\n"
         "The browser extension's switches, kept for the whole app rather than the vault\n"
         "and changed without the master password (true or false, all true at first):\n"
         "  autofill.inlineMenu     the Palisor button in login fields and its menu\n"
         "  autofill.oneTimeCodes   filling one-time-code fields\n"
         "  autofill.generate       a generated password offered in new-password fields\n"
         "  autofill.offerSave      offering to save or update a login after sign-in\n",
         {},
         {},
         2,
         VaultCommands::settings},
        {"trash",
         "move an item to the trash",
         "ITEM",
         "Items stay in the trash for 30 days; \"palisor restore\" takes them out.\n",
         {},
         {"ITEM"},
         1,
         VaultCommands::trash},
        {"restore",
         "take an item out of the trash",
         "ITEM",
         "ITEM is looked for among the trashed items.\n",
         {},
         {"ITEM"},
         1,
         VaultCommands::restore},
        {"passwd",
         "change the master password",
         "",
         "Asks for the current master password, then the new one (twice on a terminal).\n"
         "The Secret Key stays the same.\n",
         {},
         {},
         0,
         VaultCommands::passwd},
        {"strengthen",
         "change the key-derivation iteration count",
         "--iterations N",
         "Derives the vault's key with N PBKDF2 iterations (1 to 4294967295) from now on.\n",
         {{"--iterations", true}},
         {},
         0,
         VaultCommands::strengthen},
        {"rename", "rename the vault", "NAME", "", {}, {"NAME"}, 1, VaultCommands::rename},
        {"status",
         "the running app: its vault, locked or open, clients and requests",
         "",
         controlText,
         {},
         {},
         0,
         ControlCommands::status},
        {"unlock",
         "unlock the running app",
         "",
         "Asks for the master password (or reads it with --password-stdin) and hands it\n"
         "to the running palisor serve, which opens the vault with it. Asks nothing\n"
         "when the vault is open already.\n",
         {},
         {},
         0,
         ControlCommands::unlock},
        {"lock", "lock the running app", "", controlText, {}, {}, 0, ControlCommands::lock},
        {"approve",
         "approve a connection request waiting in the running app",
         "ID",
         controlText,
         {},
         {"ID"},
         1,
         ControlCommands::approve},
        {"deny",
         "decline a connection request (or all of them) in the running app",
         "ID|all",
         controlText,
         {},
         {"ID"},
         1,
         ControlCommands::deny},
        {"clients",
         "list the clients paired with the running app",
         "",
         controlText,
         {},
         {},
         0,
         ControlCommands::clients},
        {"revoke",
         "unpair a client of the running app",
         "ID",
         controlText,
         {},
         {"ID"},
         1,
         ControlCommands::revoke},
        {"code",
         "show the running app's pairing code",
         "",
         controlText,
         {},
         {},
         0,
         ControlCommands::code},
        {"new-code",
         "make the running app a new pairing code",
         "",
         controlText,
         {},
         {},
         0,
         ControlCommands::newCode},
    };
    return table;
}

const Command* find(const std::string& name) {
    for (const Command& command : commands())
        if (name == command.name) return &command;
    return nullptr;
}

const char* commonText =
    "Every command takes:\n"
    "  --vault PATH       the vault file (default: $XDG_DATA_HOME/Palisor/Main.vault,\n"
    "                     or ~/.local/share/Palisor/Main.vault)\n"
    "  --password-stdin   read every answer the command would ask for on the terminal\n"
    "                     from standard input instead, one line each, in the order\n"
    "                     asked: the master password, the Secret Key when this\n"
    "                     computer does not keep it yet, then any new password or\n"
    "                     share passphrase\n"
    "ITEM is an item's id, or its whole title in any letter case.\n";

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
    if (words.empty()) throw Arguments::usage("", "missing command");
    const std::string& name = words[0];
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

    std::vector<OptionSpec> options = command->options;
    options.push_back({"--vault", true});
    options.push_back({"--password-stdin"});
    Arguments args = Arguments::parse(name, {words.begin() + 1, words.end()}, options,
                                      command->required, command->maxPositionals);
    if (args.help()) {
        std::cout << help(name);
        return 0;
    }

    if (std::optional<std::string> warning = AppPaths::narrowDataDirectory())
        std::cerr << *warning << std::endl;
    LineReader input(STDIN_FILENO);
    Prompter prompter(input, args.has("--password-stdin"));
    SecretKeyStore keys(AppPaths::keysDirectory());
    CommandEnvironment env{args.value("--vault").value_or(AppPaths::defaultVault()), prompter, keys,
                           std::cout};
    if (env.vaultPath.empty()) throw args.usage("--vault needs a path");
    int status = command->handler(args, env);
    std::cout.flush();
    return status;
}

}  // namespace

std::string overview() {
    std::string text =
        "palisor — the Palisor app without a window: keeps your vault and serves psr\n\n"
        "Usage: palisor COMMAND [OPTIONS]\n\n";
    for (const Command& command : commands()) {
        std::string name = command.name;
        name.resize(14, ' ');
        text += "  " + name + command.summary + "\n";
    }
    text += "  version       print the version (also --version)\n\n";
    text += commonText;
    text += "Run \"palisor COMMAND --help\" for one command.\n";
    return text;
}

std::string help(const std::string& name) {
    const Command* command = find(name);
    if (!command) return "";
    std::string synopsis = command->synopsis;
    std::string text = "Usage: palisor " + name + (synopsis.empty() ? "" : " " + synopsis) +
                       " [--vault PATH] [--password-stdin]\n\n" + command->summary + ".\n";
    if (*command->details) text += std::string("\n") + command->details;
    text += std::string("\n") + commonText;
    return text;
}

int run(const std::vector<std::string>& words) {
    int status;
    try {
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
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout) return status;
    int error = errno ? errno : EIO;
    if (error != EPIPE)
        report(std::string("Could not write to standard output (") + std::strerror(error) + ").",
               1);
    return 1;
}

}  // namespace PalisorApp
