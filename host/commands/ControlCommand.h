#pragma once
// The palisor commands that only hand their name (and ID) to the running
// "palisor serve" through its control channel and print its answer: status,
// lock, approve, deny, clients, revoke, code and new-code. A refusal is a
// CommandFailure with the app's text (status 1), and so is finding no app
// running. "palisor unlock" is UnlockCommand.
#include "host/ControlClient.h"
#include "host/commands/Command.h"

class ControlCommand : public Command {
  public:
    static const ControlCommand status, lock, approve, deny, clients, revoke, code, newCode;

    int run(const Arguments& args, CommandEnvironment& env) const override;

    // Prints the app's answer; its refusal is thrown as a CommandFailure.
    static int shown(const ControlClient::Answer& answer, CommandEnvironment& env);

  private:
    using Command::Command;
};
