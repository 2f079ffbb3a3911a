#pragma once
// "palisor agent-access": switches whether AI agents may read one item.
#include "host/commands/Command.h"

class AgentAccessCommand : public Command {
  public:
    AgentAccessCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
