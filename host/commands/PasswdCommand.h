#pragma once
// "palisor passwd": changes the master password; the Secret Key stays.
#include "host/commands/Command.h"

class PasswdCommand : public Command {
  public:
    PasswdCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
