#pragma once
// "palisor trash": moves an active item to the trash.
#include "host/commands/Command.h"

class TrashCommand : public Command {
  public:
    TrashCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
