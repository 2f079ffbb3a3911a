/*
 * Changes the master password in two stages. Opening the vault and deriving the new keys happen
 * without the file lock. Only adopting those keys runs inside VaultAccess::change under the lock.
 */
#include "host/commands/PasswdCommand.h"

#include <utility>

#include "core/vault/VaultStore.h"
#include "host/VaultAccess.h"
#include "host/VaultFileLock.h"

PasswdCommand::PasswdCommand()
    : Command({
          .name = "passwd",
          .summary = "change the master password",
          .details =
              "Asks for the current master password, then the new one (twice on a terminal).\n"
              "The Secret Key stays the same.\n",
      }) {}

int PasswdCommand::run(const Arguments&, CommandEnvironment& env) const {
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    // Asked only after the vault opens, so a wrong current password stops the command before the
    // new one is requested.
    std::string newPassword = env.prompter.newSecret("new master password");
    // Derived before the lock is taken: the app goes on serving meanwhile.
    VaultStore::NewKeys keys =
        opened.store->newKeysForPassword(opened.password, opened.secretKey, newPassword);
    VaultFileLock lock(env.vaultPath);
    // Keys derived from the opened password and Secret Key are adopted inside the locked change.
    VaultAccess::change(*opened.store, lock, [&] { opened.store->adopt(std::move(keys)); });
    env.out << "The master password is changed.\n";
    return 0;
}
