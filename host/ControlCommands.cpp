/*
 * Implements the console commands of a running app as thin clients. Each one sends a single
 * command line over the control socket and prints the answer's text. shown turns a failed answer
 * into a CommandFailure, so the exit status follows the app's ok flag.
 */
#include "host/ControlCommands.h"

#include "host/AppPaths.h"
#include "host/ControlClient.h"

namespace ControlCommands {

namespace {

int shown(const ControlClient::Answer& answer, CommandEnvironment& env) {
    if (!answer.ok) {
        std::string text = answer.text;
        // The answer's trailing newline is removed from the failure message.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        throw CommandFailure(text);
    }
    env.out << answer.text;
    return 0;
}

int send(const std::string& line, CommandEnvironment& env) {
    return shown(ControlClient::ask(AppPaths::controlSocket(), {{"command", line}}), env);
}

}  // namespace

int status(const Arguments&, CommandEnvironment& env) {
    return send("status", env);
}

int unlock(const Arguments&, CommandEnvironment& env) {
    std::string socket = AppPaths::controlSocket();
    // Nothing is asked when there is no app to hand the password to, or
    // nothing to unlock.
    ControlClient::Answer now = ControlClient::ask(socket, {{"command", "status"}});
    if (!now.locked) {
        env.out << "The vault is open.\n";
        return 0;
    }
    std::string password = env.prompter.secret("master password");
    return shown(ControlClient::ask(socket, {{"command", "unlock"}, {"password", password}}), env);
}

int lock(const Arguments&, CommandEnvironment& env) {
    return send("lock", env);
}

int approve(const Arguments& args, CommandEnvironment& env) {
    // Parsing is expected to have required one positional; at(0) throws std::out_of_range without
    // one.
    return send("approve " + args.positionals().at(0), env);
}

int deny(const Arguments& args, CommandEnvironment& env) {
    return send("deny " + args.positionals().at(0), env);
}

int clients(const Arguments&, CommandEnvironment& env) {
    return send("clients", env);
}

int revoke(const Arguments& args, CommandEnvironment& env) {
    return send("revoke " + args.positionals().at(0), env);
}

int code(const Arguments&, CommandEnvironment& env) {
    return send("code", env);
}

int newCode(const Arguments&, CommandEnvironment& env) {
    return send("new-code", env);
}

}  // namespace ControlCommands
