#pragma once
// "palisor rename": changes the vault's display name.
#include "host/commands/Command.h"

class RenameCommand : public Command {
  public:
    RenameCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
