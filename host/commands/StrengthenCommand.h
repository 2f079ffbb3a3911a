#pragma once
// "palisor strengthen": changes the key-derivation iteration count.
#include "host/commands/Command.h"

class StrengthenCommand : public Command {
  public:
    StrengthenCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
