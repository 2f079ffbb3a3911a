#pragma once
// A stand-in for the Palisor app behind the local API server: a VaultService
// that holds a real vault file (created with a cheap key derivation), can be
// locked and unlocked at will, and records every call the server makes.
// Header-only, so that any test program linking palisor_server can use it.
//
//     auto host = TestHost::withVault(directory);          // unlocked
//     LocalServer server(main, 0, std::make_unique<ClientRegistry>(directory),
//                        host, "1.0");
//     host->lock();  // the store is dropped; vault routes answer 423
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/Clock.h"
#include "core/common/FileSystem.h"
#include "core/crypto/VaultCrypto.h"
#include "core/server/VaultService.h"
#include "core/vault/VaultStore.h"

class TestHost : public VaultService {
  public:
    // Low: the key derivation is not what these tests look at.
    static constexpr std::int64_t iterations = 1;
    static constexpr const char* password = "test password";

    // A host without any vault: every vault route answers 423.
    TestHost() = default;

    // A host with a new vault file "<directory>/Test.vault" named `name`,
    // unlocked. It holds the starter items in the "Personal" vault.
    static std::shared_ptr<TestHost> withVault(const std::string& directory,
                                               const std::string& name = "Test Vault",
                                               const Clock& clock = Clock::system(),
                                               FileSystem& fileSystem = FileSystem::real()) {
        auto host = std::make_shared<TestHost>();
        host->createVault(directory, name, clock, fileSystem);
        return host;
    }

    // Makes that vault file (replacing one already there) and keeps it open.
    void createVault(const std::string& directory, const std::string& name = "Test Vault",
                     const Clock& clock = Clock::system(),
                     FileSystem& fileSystem = FileSystem::real()) {
        vaultPath = directory + "/Test.vault";
        secretKey = VaultCrypto::newSecretKey();
        clock_ = &clock;
        fileSystem_ = &fileSystem;
        vault =
            VaultStore::create(vaultPath, name, password, secretKey, iterations, clock, fileSystem);
    }

    // Drops the store, as the app does when it locks.
    void lock() { vault.reset(); }
    // Opens the vault file again with the password and Secret Key it was made with.
    void unlock() {
        vault = VaultStore::unlock(vaultPath, password, secretKey, *clock_, *fileSystem_);
    }

    // ---- VaultService
    VaultStore* store() override { return vault.get(); }
    void requestUnlock(const std::string& clientName) override {
        unlockRequests.push_back(clientName);
    }
    void vaultDidChange() override { ++changes; }
    void record(const ActivityEntry& entry) override { activity.push_back(entry); }
    void pairingRequested(const PairRequest& request) override {
        pairingRequests.push_back(request);
    }
    bool isEnabled(APIClient::Kind kind) override {
        auto it = enabled.find(kind);
        return it == enabled.end() || it->second;
    }
    std::optional<std::map<std::string, bool>> autofillSettings() override { return autofill; }
    void pairingAttemptsRefused(std::size_t count) override { refusals.push_back(count); }

    // ---- State the tests set and read
    std::unique_ptr<VaultStore> vault;
    std::string vaultPath;
    std::string secretKey;
    std::map<APIClient::Kind, bool> enabled;  // a kind not listed is enabled
    std::optional<std::map<std::string, bool>> autofill;

    std::vector<std::string> unlockRequests;  // client names, one per call
    int changes = 0;                          // vaultDidChange calls
    std::vector<ActivityEntry> activity;
    std::vector<PairRequest> pairingRequests;
    std::vector<std::size_t> refusals;  // pairingAttemptsRefused counts, one per call

  private:
    const Clock* clock_ = &Clock::system();
    FileSystem* fileSystem_ = &FileSystem::real();
};
