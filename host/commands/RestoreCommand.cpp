#include "host/commands/RestoreCommand.h"

#include "core/vault/VaultStore.h"
#include "host/ItemSelector.h"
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
    Item item;
    CommandSupport::changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultStore& store = *opened.store;
        item = ItemSelector::select(store.trashedItems(), args.positionals()[0], "in the trash");
        store.restore(item.id);
    });
    env.out << "Restored " + curly(item.title) + ".\n";
    return 0;
}
