/*
 * Runs "palisor receive". The share file's envelope is parsed first as an early check, then the
 * vault opens and the share is opened with its passphrase. The item is added as a fresh copy
 * inside a locked change. The VaultError kinds and JSON errors from Sharing::open become messages
 * that name the file.
 */
#include "host/commands/ReceiveCommand.h"

#include "core/common/Json.h"
#include "core/common/Uuid.h"
#include "core/crypto/VaultError.h"
#include "core/exchange/SharedItemFile.h"
#include "core/exchange/Sharing.h"
#include "core/vault/VaultStore.h"
#include "host/CommandErrors.h"
#include "host/VaultAccess.h"
#include "host/VaultFileLock.h"
#include "host/commands/CommandSupport.h"

using CommandSupport::curly;

namespace {

// What is wrong with a share file whose header is refused.
std::string shareFault(const std::string& detail) {
    // Maps the detail names of a refused header to readable faults; any other detail gives "its
    // DETAIL is damaged".
    if (detail == "salt") return "its salt is not base-64";
    if (detail == "iterations") return "its iteration count is out of range";
    if (detail == "ciphertext") return "its sealed item is cut short or not base-64";
    return "its " + detail + " is damaged";
}

}  // namespace

ReceiveCommand::ReceiveCommand()
    : Command({
          .name = "receive",
          .summary = "add the item of a share file",
          .synopsis = "FILE",
          .details = "Opens the share file FILE with its passphrase (asked after the vault's\n"
                     "secrets) and adds its item under a new id to the first visible vault.\n",
          .required = {"FILE"},
          .maxPositionals = 1,
      }) {}

int ReceiveCommand::run(const Arguments& args, CommandEnvironment& env) const {
    const std::string& path = args.positionals()[0];
    std::string bytes = CommandSupport::readInput(path);
    // A file that is no share is refused before any password is asked for.
    try {
        // Only parses: the result is discarded, and Sharing::open reads the contents later.
        SharedItemFile::fromJson(JsonText::parse(bytes));
    } catch (const Json::exception&) {
        throw CommandFailure(path +
                             " is not a Palisor share: it is not JSON with the format, kdf and "
                             "box of one, or one of them is damaged.");
    }
    // The vault opens before the passphrase is asked for, the order the help text gives.
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    Item item;
    try {
        item = Sharing::open(bytes, env.prompter.secret("share passphrase"));
    } catch (const VaultError& error) {
        switch (error.kind()) {
            case VaultError::Kind::wrongPassword:
                throw CommandFailure("Wrong passphrase for the share " + path +
                                     " (or the share was altered).");
            case VaultError::Kind::badFormat:
                throw CommandFailure(
                    path + " is not a Palisor share: " + shareFault(error.detail()) + ".");
            default:
                throw;  // an expiry, or a failed key derivation: their text says it
        }
    } catch (const Json::exception&) {
        // A JSON error from Sharing::open is reported as the share holding something that is not
        // an item.
        throw CommandFailure("The share " + path + " opened, but what it holds is not an item.");
    }
    Vault vault;
    VaultFileLock lock(env.vaultPath);
    VaultAccess::change(*opened.store, lock, [&] {
        // The receiving vault is chosen from the store as reloaded inside the change.
        vault = VaultAccess::receivingVault(*opened.store);
        // A copy of someone else's item: new identity, placed here, active.
        item.id = Uuid::make();
        item.vaultId = vault.id;
        item.trashedAt.reset();
        item.lastUsedAt.reset();
        // The item is added to the reloaded store; vault is kept for the message below.
        opened.store->add(item);
    });
    env.out << "Added " << curly(item.title) << " to " << curly(vault.name) << " as " << item.id
            << ".\n";
    return 0;
}
