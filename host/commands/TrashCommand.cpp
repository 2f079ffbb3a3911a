/*
 * Moves an active item to the trash. CommandSupport::changeItem looks up ITEM among active items
 * only and calls trash on the chosen item's id inside the store change. The item's title is then
 * printed.
 */
#include "host/commands/TrashCommand.h"

#include "core/vault/VaultStore.h"
#include "host/commands/CommandSupport.h"

using CommandSupport::curly;

TrashCommand::TrashCommand()
    : Command({
          .name = "trash",
          .summary = "move an item to the trash",
          .synopsis = "ITEM",
          .details = "Items stay in the trash for 30 days; \"palisor restore\" takes them out.\n",
          .required = {"ITEM"},
          .maxPositionals = 1,
      }) {}

int TrashCommand::run(const Arguments& args, CommandEnvironment& env) const {
    Item item =
        CommandSupport::changeItem(env, args.positionals()[0], CommandSupport::Among::active,
                                   [](VaultStore& store, Item& item) { store.trash(item.id); });
    env.out << "Moved " + curly(item.title) + " to the trash.\n";
    return 0;
}
