/*
 * Renames the vault through changeVault, so the name is set on the reloaded store under the file
 * lock; an empty name is a usage error raised before the vault opens.
 */
#include "host/commands/RenameCommand.h"

#include "core/vault/VaultStore.h"
#include "host/commands/CommandSupport.h"

using CommandSupport::curly;

RenameCommand::RenameCommand()
    : Command({
          .name = "rename",
          .summary = "rename the vault",
          .synopsis = "NAME",
          .required = {"NAME"},
          .maxPositionals = 1,
      }) {}

int RenameCommand::run(const Arguments& args, CommandEnvironment& env) const {
    const std::string& name = args.positionals()[0];
    if (name.empty()) throw args.usage("the name must not be empty");
    CommandSupport::changeVault(env,
                                [&](VaultAccess::Opened& opened) { opened.store->rename(name); });
    env.out << "The vault is now called " << curly(name) << ".\n";
    return 0;
}
