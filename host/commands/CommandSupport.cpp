/*
 * Carries out the shared steps declared in CommandSupport.h. changeVault opens the vault, asking
 * for its secrets, before it builds the file lock, then runs the change inside VaultAccess::change
 * with that lock. changeItem selects its item inside that change, so the selection sees the
 * reloaded store. readInput turns a file system error into a command failure that names the path.
 */
#include "host/commands/CommandSupport.h"

#include <system_error>

#include "core/common/DisplayText.h"
#include "core/common/FileSystem.h"
#include "host/CommandErrors.h"
#include "host/ItemSelector.h"
#include "host/VaultFileLock.h"

namespace CommandSupport {

std::string curly(const std::string& text) {
    return "“" + DisplayText::escaped(text) + "”";
}

void changeVault(CommandEnvironment& env, const std::function<void(VaultAccess::Opened&)>& change) {
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    // The lock is built only after open returns, so the prompts happen before it;
    // VaultAccess::change runs the change under it.
    VaultFileLock lock(env.vaultPath);
    VaultAccess::change(*opened.store, lock, [&] { change(opened); });
}

Item changeItem(CommandEnvironment& env, const std::string& query, Among among,
                const std::function<void(VaultStore&, Item&)>& change) {
    // Default-constructed so that the lambda can assign it; if select throws, nothing is returned.
    Item item;
    changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultStore& store = *opened.store;
        item = among == Among::active
                   ? ItemSelector::select(store.activeItems(), query, "in the vault")
                   : ItemSelector::select(store.trashedItems(), query, "in the trash");
        change(store, item);
    });
    return item;
}

std::string readInput(const std::string& path) {
    try {
        // The std::system_error's code goes to fileFailure, so the message can give the reason.
        return FileSystem::real().read(path);
    } catch (const std::system_error& error) {
        throw fileFailure("read", path, error.code());
    }
}

}  // namespace CommandSupport
