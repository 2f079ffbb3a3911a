#pragma once
// "palisor import": adds the logins of a CSV file, or restores a JSON
// export of palisor's own. The file is read and checked before any
// password is asked for.
#include "host/commands/Command.h"

class ImportCommand : public Command {
  public:
    ImportCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
