/*
 * Takes an item out of the trash. CommandSupport::changeItem looks up ITEM among the trashed items
 * only and runs the lambda on the store, which calls restore on the chosen item's id. The returned
 * item's title is then printed.
 */
#include "host/commands/RestoreCommand.h"

#include "core/vault/VaultStore.h"
#include "host/commands/CommandSupport.h"

using CommandSupport::curly;

RestoreCommand::RestoreCommand()
    : Command({
          .name = "restore",
          .summary = "take an item out of the trash",
          .synopsis = "ITEM",
          .details = "ITEM is looked for among the trashed items.\n",
          .required = {"ITEM"},
          .maxPositionals = 1,
      }) {}

int RestoreCommand::run(const Arguments& args, CommandEnvironment& env) const {
    Item item =
        CommandSupport::changeItem(env, args.positionals()[0], CommandSupport::Among::trash,
                                   [](VaultStore& store, Item& item) { store.restore(item.id); });
    env.out << "Restored " + curly(item.title) + ".\n";
    return 0;
}
