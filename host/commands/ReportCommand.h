#pragma once
// "palisor report": the Vuvovidori health score and findings, with the
// online breach check on request.
#include "host/commands/Command.h"

class ReportCommand : public Command {
  public:
    ReportCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
