#pragma once
// The app while it serves: the VaultService the local API server talks to,
// and the console the user drives it from. It owns the open vault (a store
// exists only while unlocked), locks it after the idle time, unlocks it again
// when the user types the master password, picks up saves of other processes
// before each request, prints the pairing code, the activity log and the
// connection requests, and carries out the console commands.
//
// Everything runs on the main context: the server calls in there, console
// lines and finished unlocks are posted there. Nothing here waits for the
// user; the slow key derivation of an unlock runs on a thread of its own.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/server/LocalServer.h"
#include "core/server/VaultService.h"
#include "core/vault/VaultStore.h"
#include "host/SecretKeyStore.h"
#include "host/VaultFileLock.h"

class PalisorHost : public VaultService {
  public:
    struct Options {
        std::string vaultPath;
        std::set<APIClient::Kind> disabled;
        // Overrides the vault's autoLockMinutes; 0 turns auto-lock off.
        std::optional<std::chrono::seconds> autoLockAfter;
        // Whether the user sits at a terminal to answer questions.
        bool terminal = false;
    };

    PalisorHost(asio::io_context& main, Options options, const SecretKeyStore& keys,
                std::unique_ptr<VaultStore> store);
    ~PalisorHost() override;

    // The server whose registry the console and the code display use; set
    // once it exists, before the main context runs.
    void attach(LocalServer& server);

    // VaultService.
    VaultStore* store() override;
    void requestUnlock(const std::string& clientName) override;
    void vaultDidChange() override;
    void record(const ActivityEntry& entry) override;
    void pairingRequested(const PairRequest& request) override;
    bool isEnabled(APIClient::Kind kind) override;
    std::optional<std::map<std::string, bool>> autofillSettings() override;

    // One line typed by the user: the answer to the open question, or a
    // console command. Main context only.
    void handleLine(const std::string& line);
    // Locks at once: the store is discarded with its keys.
    void lockNow(const std::string& why);
    // "Locks after 10 minutes without use." or "Auto-lock is off.", from the
    // vault's autoLockMinutes or the override.
    std::string autoLockText() const;
    // Prints "Pairing code: …" when the code differs from the one last shown.
    void showCodeIfChanged();
    // Set by "quit"; the caller stops serving.
    void onQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    // Writes one line on standard output at once.
    static void print(const std::string& line);

  private:
    struct Question {
        enum class Kind { approve, unlock } kind;
        std::string requestId;
        std::string clientName;
    };

    void command(const std::string& line);
    void answer(const Question& question, const std::string& line);
    void ask(Question question);
    void askNext();
    void startUnlock(const std::string& password);
    void finishUnlock(std::unique_ptr<VaultStore> store, const std::string& error);
    void opened(std::unique_ptr<VaultStore> store);
    void noteUse();
    std::chrono::seconds idleLimit() const;
    void holdLockForThisTurn();
    void pickUpForeignSaves();
    void listClients();
    void listRequests();

    asio::io_context& main_;
    Options options_;
    const SecretKeyStore& keys_;
    std::unique_ptr<VaultStore> store_;
    VaultFileLock fileLock_;
    bool lockedThisTurn_ = false;
    struct FileStamp {
        unsigned long long inode = 0, size = 0;
        long long seconds = 0, nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    std::optional<FileStamp> seen_;
    LocalServer* server_ = nullptr;
    std::string shownCode_;
    asio::steady_timer idleTimer_;
    std::uint64_t idleGeneration_ = 0;
    std::deque<Question> questions_;
    bool asking_ = false;
    bool unlocking_ = false;
    bool toldLocked_ = false;
    std::thread unlockThread_;
    std::function<void()> quit_;
};
