#pragma once
// "palisor unlock": hands the master password to the running "palisor
// serve". Asks for it (at the terminal, or the first line of standard input
// with --password-stdin) only when the app is locked.
#include "host/commands/Command.h"

class UnlockCommand : public Command {
  public:
    UnlockCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
