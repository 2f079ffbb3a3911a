#pragma once
// "palisor export": the active items as CSV or the whole vault as JSON, in
// plain text, on standard output or in a new 0600 file.
#include "host/commands/Command.h"

class ExportCommand : public Command {
  public:
    ExportCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
