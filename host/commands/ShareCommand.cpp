/*
 * Seals one active item into a share file. The output path is checked first, so an unusable or
 * existing file fails before the password is asked. Then the item is chosen, a fresh passphrase is
 * made, and the sealed bytes are written to FILE.
 */
#include "host/commands/ShareCommand.h"

#include <cstdint>
#include <optional>

#include "core/exchange/Sharing.h"
#include "host/ItemSelector.h"
#include "host/PrivateFile.h"
#include "host/VaultAccess.h"
#include "host/commands/CommandSupport.h"

using CommandSupport::curly;

ShareCommand::ShareCommand()
    : Command({
          .name = "share",
          .summary = "seal one item into a passphrase-protected share file",
          .synopsis = "ITEM --out FILE [--expires-in DAYS] [--force]",
          .details = "Writes ITEM, without its history, to the share file FILE (mode 0600) and\n"
                     "prints the passphrase that opens it. Hand the two over separately.\n"
                     "  --expires-in DAYS   the file no longer opens after DAYS days\n",
          .options = {{"--out", true}, {"--expires-in", true}, {"--force"}},
          .required = {"ITEM"},
          .maxPositionals = 1,
      }) {}

int ShareCommand::run(const Arguments& args, CommandEnvironment& env) const {
    std::optional<std::string> out = args.value("--out");
    if (!out) throw args.usage("missing --out FILE");
    // --expires-in is optional, from 1 to 36500 days; when it is absent, seal is passed an empty
    // optional.
    std::optional<std::int64_t> days = args.integer("--expires-in", 1, 36500);
    bool replace = args.has("--force");
    // replace (set by --force) allows an existing FILE to be overwritten. Both the check and the
    // write take it.
    PrivateFile::checkWritable(*out, replace);

    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    Item item =
        ItemSelector::select(opened.store->activeItems(), args.positionals()[0], "in the vault");
    std::string passphrase = Sharing::makePassphrase();
    PrivateFile::write(*out, Sharing::seal(item, passphrase, days), replace);
    env.out << "Shared " << curly(item.title) << " in " << *out;
    // For example, --expires-in 1 prints "(expires in 1 day)" and --expires-in 30 prints "(expires
    // in 30 days)".
    if (days) env.out << " (expires in " << *days << (*days == 1 ? " day" : " days") << ")";
    env.out << ".\nPassphrase: " << passphrase << "\n";
    return 0;
}
