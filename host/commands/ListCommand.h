#pragma once
// "palisor list": the active items, one "ID  Title" line each.
#include "host/commands/Command.h"

class ListCommand : public Command {
  public:
    ListCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
