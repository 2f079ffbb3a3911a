#pragma once
// "palisor settings": shows every setting or changes one. The vault's
// settings need the master password; the extension's switches (autofill.*)
// belong to the app and do not.
#include "host/commands/Command.h"

class SettingsCommand : public Command {
  public:
    SettingsCommand();
    int run(const Arguments& args, CommandEnvironment& env) const override;
};
