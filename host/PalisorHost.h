#pragma once
// The app while it serves: the VaultService the local API server talks to,
// and the console the user drives it from. It owns the open vault (a store
// exists only while unlocked), locks it after the idle time, unlocks it again
// when given the master password, picks up saves of other processes
// before each request, prints the pairing code, the activity log and the
// connection requests, and carries out the commands of the console and of
// the control channel.
//
// Everything runs on the main context: the server calls in there, console
// lines and finished unlocks are posted there. Nothing here waits for the
// user; the slow key derivation of an unlock runs on a thread of its own.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/WipedThread.h"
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

    // `store` is the unlocked vault, or null to start locked.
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
    void pairingAttemptsRefused(std::size_t count) override;
    bool changedUnsaved() override;
    void afterSave(std::function<void(std::exception_ptr)> then) override;

    // What a command answers: its lines (each ending in "\n") and whether it
    // did what was asked.
    struct Reply {
        bool ok = true;
        std::string text;
    };
    using ReplyHandler = std::function<void(const Reply&)>;

    // One line typed by the user: the password asked for, or a console
    // command. Main context only.
    void handleLine(const std::string& line);
    // Carries out one console command and returns what it says; the console
    // prints it, the control channel hands it to the caller. "unlock" is left
    // to the callers: each gets the password its own way (see unlockWith).
    Reply perform(const std::string& line);
    // Unlocks with `password`, deriving the keys off the main context; `done`
    // (may be empty) gets the outcome on the main context. A lock that comes
    // meanwhile wins: the vault stays locked.
    void unlockWith(const std::string& password, ReplyHandler done);
    // Locks at once (the store is discarded with its keys) and prints `why`.
    void lockNow(const std::string& why);
    // Whether the vault was locked since the last call; the caller then wipes
    // the stack the requests used.
    bool takeJustLocked() { return std::exchange(justLocked_, false); }
    // "Locks after 10 minutes without use." or "Auto-lock is off.", from the
    // vault's autoLockMinutes or the override.
    std::string autoLockText() const;
    // Prints "Pairing code: …" when the code differs from the one last shown.
    void showCodeIfChanged();
    // Set by "quit"; the caller stops serving.
    void onQuit(std::function<void()> quit) { quit_ = std::move(quit); }

    // Whether the vault is locked now (unlike store(), no use of the vault).
    bool locked() const { return !store_; }
    // Writes the last-use times of items and clients that wait in memory
    // (see VaultStore::touch, ClientRegistry::authenticate). Done about a
    // second after a request sets them, at every lock, and by the caller
    // when serving stops.
    void saveUse();

    // Writes one line on standard output at once.
    static void print(const std::string& line);

  private:
    // Discards the store; what happened, in words (`why` when it was open).
    std::string lock(const std::string& why);
    void askForPassword(const std::string& clientName);
    void stopAskingForPassword();
    void finishUnlock(std::unique_ptr<VaultStore> store, const std::string& error,
                      std::uint64_t locksBefore);
    void returnFreedMemory();
    void decide(const std::string& word, const std::string& rest, Reply& reply);
    void status(Reply& reply);
    void opened(std::unique_ptr<VaultStore> store);
    void noteUse();
    std::chrono::seconds idleLimit() const;
    void holdLockForThisTurn();
    void pickUpForeignSaves();
    void saveUseSoon();
    void saveItemUse();
    // Group commit: the changes of requests are written on a thread of its
    // own, one write at a time; changes made while one is written wait in
    // memory and go together in the next.
    void startWrite();
    void finishWrite(std::uint64_t number);
    // Waits for the write under way, and those it leads to, to finish.
    void finishWrites();
    // The vault file could not be read again: goes on with the open copy,
    // saving it beside the vault. False (and locked) when that fails too.
    bool keepServingFromMemory(const std::string& reason);
    void listClients(Reply& reply);
    void listRequests(Reply& reply);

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
    asio::steady_timer useSaveTimer_;
    bool useSaveDue_ = false;
    struct Writing {
        std::uint64_t number = 0;
        VaultStore::Sealed sealed;
        std::vector<std::function<void(std::exception_ptr)>> waiters;
        std::future<void> done;
    };
    std::unique_ptr<Writing> writing_;
    // Told when the next write is done.
    std::vector<std::function<void(std::exception_ptr)>> waiting_;
    std::uint64_t writes_ = 0;
    // The store's change count when changedUnsaved() was last asked.
    std::uint64_t askedChanges_ = 0;
    std::uint64_t idleGeneration_ = 0;
    std::string vaultName_;  // of the last open store
    bool askingPassword_ = false;
    bool unlocking_ = false;
    ReplyHandler unlockDone_;
    std::uint64_t locks_ = 0;  // counts every lock, also of a locked vault
    bool toldLocked_ = false;
    bool justLocked_ = false;
    WipedThread unlockThread_;
    std::function<void()> quit_;
};
