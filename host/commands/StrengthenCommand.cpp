/*
 * Re-keys the vault for a new PBKDF2 iteration count. It opens the vault and derives the new keys
 * from the opened password and secret key. Then it takes the vault file lock and adopts the keys
 * through VaultAccess::change.
 */
#include "host/commands/StrengthenCommand.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/vault/VaultStore.h"
#include "host/VaultAccess.h"
#include "host/VaultFileLock.h"
#include "host/commands/CommandSupport.h"

StrengthenCommand::StrengthenCommand()
    : Command({
          .name = "strengthen",
          .summary = "change the key-derivation iteration count",
          .synopsis = "--iterations N",
          .details =
              "Derives the vault's key with N PBKDF2 iterations (1 to 4294967295) from now on.\n",
          .options = {{"--iterations", true}},
      }) {}

int StrengthenCommand::run(const Arguments& args, CommandEnvironment& env) const {
    // The count is bounded to 1 through CommandSupport::maxIterations. A missing option is a usage
    // error raised before any prompt.
    std::optional<std::int64_t> iterations =
        args.integer("--iterations", 1, CommandSupport::maxIterations);
    if (!iterations) throw args.usage("missing --iterations N");
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    // Derived before the lock is taken: the app goes on serving meanwhile.
    VaultStore::NewKeys keys =
        opened.store->newKeysForIterations(opened.password, opened.secretKey, *iterations);
    // The lock is held from here until run returns, covering the adopt step and the message.
    VaultFileLock lock(env.vaultPath);
    VaultAccess::change(*opened.store, lock, [&] { opened.store->adopt(std::move(keys)); });
    env.out << "The vault's key is now derived with " << *iterations << " iterations.\n";
    return 0;
}
