/*
 * Runs "palisor init". It refuses an existing file, settles the iteration count and the name, asks
 * for the new password, makes a Secret Key and the directory, and then creates the vault under the
 * file lock. The key is saved in the key store before it is printed.
 */
#include "host/commands/InitCommand.h"

#include <cstdint>
#include <memory>

#include "core/common/FileSystem.h"
#include "core/crypto/VaultCrypto.h"
#include "core/vault/VaultStore.h"
#include "host/AppPaths.h"
#include "host/CommandErrors.h"
#include "host/VaultFileLock.h"
#include "host/commands/CommandSupport.h"

using CommandSupport::curly;

InitCommand::InitCommand()
    : Command({
          .name = "init",
          .summary = "create a new vault and its Secret Key",
          .synopsis = "[--name NAME] [--iterations N]",
          .details =
              "Creates the vault file, asking for the new master password twice (once with\n"
              "--password-stdin). Prints the new Secret Key on a line beginning \"Secret Key: \"\n"
              "and keeps it for this user. Never replaces an existing vault file.\n"
              "  --name NAME       the vault's name (default: the file name without extension)\n"
              "  --iterations N    PBKDF2 iterations, 1 to 4294967295 (default 650000)\n",
          .options = {{"--name", true}, {"--iterations", true}},
      }) {}

int InitCommand::run(const Arguments& args, CommandEnvironment& env) const {
    const std::string& path = env.vaultPath;
    // Checked first, so an existing vault is refused before any password is asked for; checked
    // again under the lock.
    if (FileSystem::real().exists(path))
        throw CommandFailure("A vault already exists at " + path + ".");
    // The bounds 1 and maxIterations go to Arguments::integer; without --iterations, VaultCrypto's
    // default is used.
    std::int64_t iterations = args.integer("--iterations", 1, CommandSupport::maxIterations)
                                  .value_or(VaultCrypto::defaultIterations);
    std::string name = args.value("--name").value_or("");
    if (name.empty()) {
        name = FileSystem::fileNameOf(path);
        // An empty --name counts as absent. Only the last extension is dropped, so "work.palisor"
        // gives "work" and "a.b.vault" gives "a.b"; dot > 0 keeps ".vault" whole.
        if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    }

    std::string password = env.prompter.newSecret("master password");
    std::string secretKey = VaultCrypto::newSecretKey();
    std::string directory = FileSystem::directoryOf(path);
    // The default vault's directory is made through AppPaths; the directories of any other path
    // are made with mode 0700.
    if (path == AppPaths::defaultVault())
        AppPaths::makePrivateDirectory(directory);
    else
        FileSystem::real().makeDirectories(directory, 0700);

    VaultFileLock lock(path);
    // Held until run returns, across both the second existence check and the creation.
    VaultFileLock::Guard guard(lock);
    if (FileSystem::real().exists(path))  // made by another process meanwhile
        throw CommandFailure("A vault already exists at " + path + ".");
    std::unique_ptr<VaultStore> store =
        VaultStore::create(path, name, password, secretKey, iterations);
    // The key is stored under the id of the vault just created, before anything is printed; if
    // save throws, the vault file exists but no key is shown.
    env.keys.save(store->vaultId(), secretKey);

    env.out << "Created the vault " << curly(name) << " at " << path << ".\n"
            << "Secret Key: " << secretKey << "\n"
            << "Keep this Secret Key safe and apart from your master password: you need both to\n"
            << "open the vault on another computer, and nobody can recover them for you.\n"
            << "This computer keeps the key in " << env.keys.pathFor(store->vaultId()) << ".\n";
    return 0;
}
