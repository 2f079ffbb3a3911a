/*
 * Opens the vault and prints one ItemSelector::line per active item, in activeItems order; it
 * takes no lock, because nothing is changed.
 */
#include "host/commands/ListCommand.h"

#include "host/ItemSelector.h"
#include "host/VaultAccess.h"

ListCommand::ListCommand()
    : Command({
          .name = "list",
          .summary = "list the active items, one \"ID  Title\" line each",
      }) {}

int ListCommand::run(const Arguments&, CommandEnvironment& env) const {
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    for (const Item& item : opened.store->activeItems())
        env.out << ItemSelector::line(item) << "\n";
    return 0;
}
