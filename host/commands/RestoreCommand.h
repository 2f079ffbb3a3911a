#pragma once
// "palisor restore": takes an item out of the trash.
#include "host/commands/Command.h"

class RestoreCommand : public Command {
  public:
    RestoreCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
