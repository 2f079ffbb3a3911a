#pragma once
// "palisor share": seals one item into a passphrase-protected share file
// and prints the passphrase.
#include "host/commands/Command.h"

class ShareCommand : public Command {
  public:
    ShareCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
