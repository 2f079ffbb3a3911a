/*
 * Defines the eight control commands as static instances that differ only in their description.
 * Each run sends one line, the command's name and then its optional ID, to the control socket
 * under the key "command". It hands the answer to shown, which prints it or turns a refusal into a
 * CommandFailure.
 */
#include "host/commands/ControlCommand.h"

#include "host/AppPaths.h"
#include "host/CommandErrors.h"

namespace {

// Serves as the details of every control command's help.
const char* const controlText =
    "Reaches the running palisor serve of this user through its control channel;\n"
    "fails with status 1 when none is running.\n";

}  // namespace

const ControlCommand ControlCommand::status({
    .name = "status",
    .summary = "the running app: its vault, locked or open, clients and requests",
    .details = controlText,
});

const ControlCommand ControlCommand::lock({
    .name = "lock",
    .summary = "lock the running app",
    .details = controlText,
});

// approve, deny and revoke take exactly one positional, the ID; the other commands take none,
// because maxPositionals defaults to 0.
const ControlCommand ControlCommand::approve({
    .name = "approve",
    .summary = "approve a connection request waiting in the running app",
    .synopsis = "ID",
    .details = controlText,
    .required = {"ID"},
    .maxPositionals = 1,
});

const ControlCommand ControlCommand::deny({
    .name = "deny",
    .summary = "decline a connection request (or all of them) in the running app",
    .synopsis = "ID|all",
    .details = controlText,
    .required = {"ID"},
    .maxPositionals = 1,
});

const ControlCommand ControlCommand::clients({
    .name = "clients",
    .summary = "list the clients paired with the running app",
    .details = controlText,
});

const ControlCommand ControlCommand::revoke({
    .name = "revoke",
    .summary = "unpair a client of the running app",
    .synopsis = "ID",
    .details = controlText,
    .required = {"ID"},
    .maxPositionals = 1,
});

const ControlCommand ControlCommand::code({
    .name = "code",
    .summary = "show the running app's pairing code",
    .details = controlText,
});

const ControlCommand ControlCommand::newCode({
    .name = "new-code",
    .summary = "make the running app a new pairing code",
    .details = controlText,
});

int ControlCommand::shown(const ControlClient::Answer& answer, CommandEnvironment& env) {
    if (!answer.ok) {
        std::string text = answer.text;
        // One trailing newline is dropped, because the refusal becomes a failure message; a
        // successful answer is written exactly as it came.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        throw CommandFailure(text);
    }
    env.out << answer.text;
    return 0;
}

// The app's console takes the same words: the command's name, then its ID.
int ControlCommand::run(const Arguments& args, CommandEnvironment& env) const {
    std::string line = name();
    // For "deny all" the line is "deny all"; the word is passed on as it was given and is not
    // checked here.
    if (!args.positionals().empty()) line += " " + args.positionals()[0];
    return shown(ControlClient::ask(AppPaths::controlSocket(), {{"command", line}}), env);
}
