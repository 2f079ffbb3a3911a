#pragma once
// "palisor serve": unlocks the vault and serves the local API on 127.0.0.1
// until SIGINT, SIGTERM or the console's "quit", then stops cleanly. Also
// listens on the control channel, so that other terminals reach it.
#include "host/commands/Command.h"

class ServeCommand : public Command {
  public:
    ServeCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
