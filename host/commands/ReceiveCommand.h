#pragma once
// "palisor receive": adds the item of a share file, under a new id, to the
// first visible vault.
#include "host/commands/Command.h"

class ReceiveCommand : public Command {
  public:
    ReceiveCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
