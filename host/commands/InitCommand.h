#pragma once
// "palisor init": creates the vault file with a new Secret Key, which it
// prints and keeps for this user. Never replaces an existing file.
#include "host/commands/Command.h"

class InitCommand : public Command {
  public:
    InitCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
