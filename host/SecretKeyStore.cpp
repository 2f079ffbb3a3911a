/*
 * Maps a vault's UUID to one key file in the store directory, reads it back trimmed of trailing
 * whitespace, and writes it atomically with mode 0600 plus a newline.
 */
#include "host/SecretKeyStore.h"

#include <utility>

#include "core/common/AsciiText.h"
#include "core/common/FileSystem.h"
#include "core/common/Uuid.h"
#include "core/crypto/VaultError.h"
#include "host/AppPaths.h"

SecretKeyStore::SecretKeyStore(std::string directory) : directory_(std::move(directory)) {}

std::string SecretKeyStore::pathFor(const std::string& vaultId) const {
    if (!Uuid::isValid(vaultId)) throw VaultError::badFormat("vaultId");
    // Lowercasing makes ids that differ only in the case of their letters name the same file.
    return directory_ + "/" + AsciiText::lower(vaultId);
}

std::optional<std::string> SecretKeyStore::load(const std::string& vaultId) const {
    std::string path = pathFor(vaultId);
    FileSystem& fs = FileSystem::real();
    if (!fs.exists(path)) return std::nullopt;
    std::string text;
    try {
        text = fs.read(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // Strips the "\n" that save appends, and any trailing CR or spaces; a file of only whitespace
    // counts as no key kept.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) return std::nullopt;
    return text;
}

void SecretKeyStore::save(const std::string& vaultId, const std::string& secretKey) const {
    std::string path = pathFor(vaultId);
    // The directory is prepared on every save, so the first key can be kept before the directory
    // exists.
    AppPaths::makePrivateDirectory(directory_);
    FileSystem::real().writeAtomically(path, secretKey + "\n", 0600);
}
