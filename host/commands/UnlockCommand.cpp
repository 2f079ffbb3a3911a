/*
 * Unlocks a running serve over the control socket. It sends a status query first, and only when
 * the answer reports the vault locked does it ask for the master password. It then sends the
 * password with an unlock command; ControlCommand::shown prints that answer and returns the exit
 * status.
 */
#include "host/commands/UnlockCommand.h"

#include "host/AppPaths.h"
#include "host/ControlClient.h"
#include "host/commands/ControlCommand.h"

UnlockCommand::UnlockCommand()
    : Command({
          .name = "unlock",
          .summary = "unlock the running app",
          .details =
              "Asks for the master password (or reads it with --password-stdin) and hands it\n"
              "to the running palisor serve, which opens the vault with it. Asks nothing\n"
              "when the vault is open already.\n",
      }) {}

int UnlockCommand::run(const Arguments&, CommandEnvironment& env) const {
    std::string socket = AppPaths::controlSocket();
    // Nothing is asked when there is no app to hand the password to, or
    // nothing to unlock.
    ControlClient::Answer now = ControlClient::ask(socket, {{"command", "status"}});
    if (!now.locked) {
        env.out << "The vault is open.\n";
        return 0;
    }
    std::string password = env.prompter.secret("master password");
    return ControlCommand::shown(
        ControlClient::ask(socket, {{"command", "unlock"}, {"password", password}}), env);
}
