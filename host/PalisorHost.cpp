#include "host/PalisorHost.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cerrno>
#include <utility>

#include "core/common/AsciiText.h"
#include "core/common/Date.h"
#include "core/common/DisplayText.h"
#include "core/common/Json.h"
#include "core/common/Uuid.h"
#include "host/AutofillSettings.h"
#include "host/CommandErrors.h"
#include "host/Prompter.h"
#include "host/VaultAccess.h"
#include "host/Version.h"

namespace {

// Names and details come from clients: control characters are shown escaped
// so that no client can write escape sequences to the user's terminal.
std::string printable(const std::string& text) {
    return DisplayText::escaped(text);
}

std::string curly(const std::string& text) {
    return "“" + printable(text) + "”";
}

// "1 second", "90 seconds", "10 minutes".
std::string spelledOut(std::chrono::seconds duration) {
    long long count = duration.count();
    const char* unit = "second";
    if (count % 60 == 0) {
        count /= 60;
        unit = "minute";
    }
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

const char* consoleHelp =
    "Commands:\n"
    "  status                    the vault, its state, clients and requests\n"
    "  code | new-code           show the pairing code | make a new one\n"
    "  clients | revoke ID       list paired clients | unpair one\n"
    "  requests                  list connection requests\n"
    "  approve ID | deny ID      decide a connection request\n"
    "  deny all                  decline every waiting request\n"
    "  lock | unlock             lock now | unlock (the next line is the password)\n"
    "  write-back                replace a damaged vault file with the copy served\n"
    "  quit                      stop serving\n";

}  // namespace

PalisorHost::PalisorHost(asio::io_context& main, Options options, const SecretKeyStore& keys,
                         std::unique_ptr<VaultStore> store)
    : main_(main),
      options_(std::move(options)),
      keys_(keys),
      fileLock_(options_.vaultPath),
      idleTimer_(main),
      useSaveTimer_(main) {
    if (store) opened(std::move(store));
}

PalisorHost::~PalisorHost() {
    if (writing_) writing_->done.wait();
    if (unlockThread_.joinable()) unlockThread_.join();
    // A password question may still be open: give the terminal its echo back.
    if (askingPassword_) Prompter::setEcho(STDIN_FILENO, true);
}

void PalisorHost::attach(LocalServer& server) {
    server_ = &server;
}

void PalisorHost::print(const std::string& line) {
    Prompter::writeAll(STDOUT_FILENO, line + "\n");
}

// ---- The open vault

VaultStore* PalisorHost::store() {
    if (!store_) return nullptr;
    holdLockForThisTurn();
    try {
        // While a write is under way the disk is ours (the file lock is held
        // throughout) and may be ahead of the store's header: no reload.
        if (!store_->savesRedirected() && !writing_) pickUpForeignSaves();
    } catch (const nlohmann::json::exception&) {
        // Opened with our key, but written by a program that does not write
        // what Palisor reads; the JSON library's words would tell nobody anything.
        if (!keepServingFromMemory("its contents are not in the form Palisor writes"))
            return nullptr;
    } catch (const std::exception& error) {
        if (!keepServingFromMemory(error.what())) return nullptr;
    }
    noteUse();
    return store_.get();
}

bool PalisorHost::keepServingFromMemory(const std::string& reason) {
    // The copy in memory may be the only good one: it is kept, written to a
    // new file, and saves go there; the damaged file is left for the user.
    std::string stamp = IsoDate::format(Clock::system().now());
    std::erase(stamp, ':');
    std::string recovered = options_.vaultPath + ".recovered-" + stamp;
    finishWrites();
    try {
        store_->redirectSaves(recovered);
    } catch (const std::exception& failure) {
        lockNow("Locked: the vault file could not be read again (" + reason +
                ") and the copy in memory could not be written anywhere (" + failure.what() + ").");
        return false;
    }
    print("The vault file " + options_.vaultPath + " could not be read again (" + reason +
          "). Palisor goes on serving its copy in memory, written to " + recovered +
          "; changes are saved there and the damaged file is left as it is. Type “write-back” "
          "to replace the vault file with this copy.");
    return true;
}

void PalisorHost::holdLockForThisTurn() {
    // The request being routed may change the vault: it runs reload → change →
    // save under the file lock, which is let go once the request is answered.
    if (lockedThisTurn_) return;
    fileLock_.lock();
    lockedThisTurn_ = true;
    asio::post(main_, [this] {
        lockedThisTurn_ = false;
        fileLock_.unlock();
        // An item read in this turn set its last-use time in memory only.
        if (store_ && store_->hasUnsavedUse()) saveUseSoon();
    });
}

void PalisorHost::saveUseSoon() {
    if (useSaveDue_) return;
    useSaveDue_ = true;
    useSaveTimer_.expires_after(VaultStore::useSaveDelay);
    useSaveTimer_.async_wait([this](std::error_code error) {
        if (error) return;
        useSaveDue_ = false;
        // A write under way is not waited for: the next one carries the times.
        if (writing_) return saveUseSoon();
        saveItemUse();
    });
}

void PalisorHost::saveItemUse() {
    finishWrites();
    if (!store_ || !(store_->hasUnsavedUse() || store_->hasUnsavedChanges())) return;
    // A save like any change: under the file lock, over what others saved.
    VaultFileLock::Guard guard(fileLock_);
    try {
        if (!store_->savesRedirected()) pickUpForeignSaves();
    } catch (const std::exception&) {
        // The next request finds the file unreadable and deals with it; the
        // times wait until then.
        return;
    }
    // Changes a failed write left in memory get another try.
    if (store_->hasUnsavedChanges()) {
        try {
            store_->save();
        } catch (const std::exception&) {
            // Told to their clients already; they stay in memory.
        }
    }
    store_->saveUse();
}

bool PalisorHost::changedUnsaved() {
    if (!store_) return false;
    bool changed = std::exchange(askedChanges_, store_->changeCount()) != store_->changeCount();
    return changed && store_->hasUnsavedChanges();
}

void PalisorHost::afterSave(std::function<void(std::exception_ptr)> then) {
    if (!store_) return then(nullptr);
    waiting_.push_back(std::move(then));
    if (!writing_) startWrite();
}

void PalisorHost::startWrite() {
    auto waiters = std::exchange(waiting_, {});
    // Held until the write is done: no other process saves in between.
    fileLock_.lock();
    auto writing = std::make_unique<Writing>();
    try {
        writing->sealed = store_->seal();
    } catch (...) {
        fileLock_.unlock();
        for (auto& waiter : waiters)
            waiter(std::current_exception());
        return;
    }
    writing->number = ++writes_;
    writing->waiters = std::move(waiters);
    // The thread sees ciphertext only; the store goes on changing in memory.
    const VaultStore& store = *store_;
    const VaultStore::Sealed& sealed = writing->sealed;
    writing->done =
        std::async(std::launch::async, [this, &store, &sealed, number = writing->number] {
            std::exception_ptr error;
            try {
                store.write(sealed);
            } catch (...) {
                error = std::current_exception();
            }
            asio::post(main_, [this, number] { finishWrite(number); });
            if (error) std::rethrow_exception(error);
        });
    writing_ = std::move(writing);
}

void PalisorHost::finishWrite(std::uint64_t number) {
    if (!writing_ || writing_->number != number) return;  // finished already
    std::unique_ptr<Writing> done = std::move(writing_);
    std::exception_ptr error;
    try {
        done->done.get();
        store_->saved(std::move(done->sealed));
    } catch (const std::exception& failure) {
        error = std::current_exception();
        // The activity lines of these changes were shown as they were made:
        // the console says that they are not on disk yet.
        print(std::string("The vault could not be saved (") + failure.what() +
              "). The changes stay in memory and go with the next save.");
    } catch (...) {
        error = std::current_exception();
        print(
            "The vault could not be saved. The changes stay in memory and go with the next save.");
    }
    // Changes that came in meanwhile are sealed before the file lock is let
    // go: another process waiting for it would otherwise save in between, and
    // the next write would carry the copy in memory over its change.
    if (!waiting_.empty() && store_) startWrite();
    fileLock_.unlock();
    for (auto& waiter : done->waiters)
        waiter(error);
}

void PalisorHost::finishWrites() {
    while (writing_) {
        writing_->done.wait();
        finishWrite(writing_->number);
    }
}

void PalisorHost::saveUse() {
    saveItemUse();
    if (server_) server_->registry().saveUse();
}

void PalisorHost::pickUpForeignSaves() {
    // Every save replaces the file by a new one, so an unchanged inode, size
    // and modification time mean that nobody saved since the last look.
    struct stat st;
    std::optional<FileStamp> stamp;
    if (::stat(options_.vaultPath.c_str(), &st) == 0)
        stamp =
            FileStamp{st.st_ino, std::uint64_t(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (stamp && seen_ == stamp) return;
    store_->reloadIfChanged();
    seen_ = stamp;
}

void PalisorHost::opened(std::unique_ptr<VaultStore> store) {
    store_ = std::move(store);
    vaultName_ = store_->name();
    seen_.reset();
    toldLocked_ = false;
    holdLockForThisTurn();
    // Also notes the file as seen, so that the first request does not read
    // the whole file once more to compare it.
    pickUpForeignSaves();
    store_->purgeOldTrash();
    // Changes from the API are saved together (see afterSave).
    store_->deferSaves(true);
    askedChanges_ = store_->changeCount();
    noteUse();
    returnFreedMemory();
}

std::chrono::seconds PalisorHost::idleLimit() const {
    if (options_.autoLockAfter) return *options_.autoLockAfter;
    // Another program may have stored anything; keep the timer's arithmetic sane.
    std::int64_t minutes = std::clamp<std::int64_t>(
        std::as_const(*store_).payload().settings.autoLockMinutes, 0, 1000000);
    return std::chrono::minutes(minutes);
}

std::string PalisorHost::autoLockText() const {
    if (!store_) return "The vault is locked.";
    std::chrono::seconds limit = idleLimit();
    if (limit.count() <= 0) return "Auto-lock is off.";
    return "Locks after " + spelledOut(limit) + " without use.";
}

void PalisorHost::noteUse() {
    ++idleGeneration_;
    idleTimer_.cancel();
    std::chrono::seconds limit = idleLimit();
    if (limit.count() <= 0) return;
    idleTimer_.expires_after(limit);
    idleTimer_.async_wait([this, generation = idleGeneration_](std::error_code error) {
        if (error || generation != idleGeneration_ || !store_) return;
        lockNow("Locked after " + spelledOut(idleLimit()) + " without use.");
    });
}

void PalisorHost::lockNow(const std::string& why) {
    print(lock(why));
}

std::string PalisorHost::lock(const std::string& why) {
    // Counted even when locked: an unlock under way must not open the vault
    // after the user's last word was to lock it.
    ++locks_;
    if (!store_) {
        if (unlocking_) return "The vault stays locked: the unlock under way is dropped.";
        return "The vault is already locked.";
    }
    // What waits in memory is written while the keys are still there.
    saveUse();
    useSaveTimer_.cancel();
    useSaveDue_ = false;
    store_.reset();  // the store goes, and its keys with it
    returnFreedMemory();
    justLocked_ = true;
    seen_.reset();
    ++idleGeneration_;
    idleTimer_.cancel();
    toldLocked_ = false;
    return why;
}

// Reading a vault frees several times its size (the file, its base-64, the
// plaintext, the reader's buffers), and a lock frees every item: the
// allocator would keep that memory for reuse, resident because every freed
// block was zeroed. Unlocks and locks are rare, so it goes back at once.
void PalisorHost::returnFreedMemory() {
    ::malloc_trim(0);
}

// ---- Unlocking again

void PalisorHost::requestUnlock(const std::string& clientName) {
    if (store_ || unlocking_ || askingPassword_) return;
    if (!options_.terminal) {
        if (!toldLocked_)
            print("The vault is locked and " + curly(clientName) +
                  " asked for it. Unlock it with “palisor unlock”.");
        toldLocked_ = true;
        return;
    }
    askForPassword(clientName);
}

void PalisorHost::unlockWith(const std::string& password, ReplyHandler done) {
    auto answer = [&done](bool ok, const std::string& text) {
        if (done) done({ok, text + "\n"});
    };
    if (store_) return answer(true, "The vault is open.");
    if (unlocking_) return answer(false, "An unlock is under way already; try again in a moment.");
    unlocking_ = true;
    unlockDone_ = std::move(done);
    print("Unlocking…");
    if (unlockThread_.joinable()) unlockThread_.join();
    // The key derivation takes a noticeable time; the server keeps answering
    // (423) meanwhile. It leaves traces of the password and the keys in the
    // thread's stack, which is wiped when finishUnlock joins the thread.
    unlockThread_ = WipedThread([this, password, locksBefore = locks_] {
        auto result = std::make_shared<std::unique_ptr<VaultStore>>();
        std::string error;
        try {
            *result = VaultAccess::unlock(options_.vaultPath, password, keys_, []() -> std::string {
                throw CommandFailure(
                    "This computer keeps no Secret Key for the vault yet: enter it once with "
                    "“palisor list”, then unlock again.");
            });
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        asio::post(main_, [this, result, error, locksBefore] {
            finishUnlock(std::move(*result), error, locksBefore);
        });
    });
}

void PalisorHost::finishUnlock(std::unique_ptr<VaultStore> store, const std::string& error,
                               std::uint64_t locksBefore) {
    unlocking_ = false;
    unlockThread_.join();  // its last act was to post this
    Reply reply{false, ""};
    if (!store) {
        reply.text = "The vault stays locked: " + error;
    } else if (locks_ != locksBefore) {
        reply.text = "The vault stays locked: it was locked while it was being unlocked.";
    } else {
        try {
            opened(std::move(store));
            reply = {true, "Unlocked " + curly(store_->name()) + "."};
        } catch (const std::exception& failure) {
            store_.reset();
            reply.text = std::string("The vault stays locked: ") + failure.what();
        }
    }
    // Unlocked from elsewhere: the password question at the terminal is moot.
    if (store_ && askingPassword_) stopAskingForPassword();
    print(reply.text);
    reply.text += "\n";
    ReplyHandler done = std::move(unlockDone_);
    unlockDone_ = nullptr;
    if (done) done(reply);
}

// ---- Console lines and commands

void PalisorHost::askForPassword(const std::string& clientName) {
    askingPassword_ = true;
    if (!options_.terminal) return;          // the next line of standard input is the password
    Prompter::setEcho(STDIN_FILENO, false);  // before the prompt invites typing
    if (!clientName.empty())
        Prompter::say(curly(clientName) + " asks for the vault, which is locked.\n");
    Prompter::say("Master password: ");
}

void PalisorHost::stopAskingForPassword() {
    askingPassword_ = false;
    if (!options_.terminal) return;
    Prompter::setEcho(STDIN_FILENO, true);
    Prompter::say("\n");
}

void PalisorHost::handleLine(const std::string& line) {
    if (askingPassword_) {
        // The line is the password: it is never shown, whatever it holds.
        stopAskingForPassword();
        if (line.empty())
            print("The vault stays locked.");
        else
            unlockWith(line, nullptr);
        return;
    }
    std::string text(AsciiText::trimSpacesAndTabs(line));
    if (text == "unlock") {
        if (store_)
            print("The vault is open.");
        else if (unlocking_)
            print("An unlock is under way already.");
        else
            askForPassword("");
        return;
    }
    Reply reply = perform(line);
    Prompter::writeAll(STDOUT_FILENO, reply.text);
}

PalisorHost::Reply PalisorHost::perform(const std::string& line) {
    Reply reply;
    auto say = [&reply](const std::string& text) { reply.text += text + "\n"; };
    std::string text(AsciiText::trimSpacesAndTabs(line));
    std::string word = text.substr(0, text.find(' '));
    std::string rest = word.size() < text.size()
                           ? std::string(AsciiText::trimSpacesAndTabs(text.substr(word.size())))
                           : "";
    if (word.empty() || !server_) return reply;
    ClientRegistry& registry = server_->registry();

    if (word == "help") {
        reply.text = consoleHelp;
    } else if (word == "status") {
        status(reply);
    } else if (word == "code") {
        say("Pairing code: " + registry.pairingCode());
        shownCode_ = registry.pairingCode();
    } else if (word == "new-code") {
        server_->newPairingCode();
        say("Pairing code: " + registry.pairingCode());
        shownCode_ = registry.pairingCode();
    } else if (word == "clients") {
        listClients(reply);
    } else if (word == "requests") {
        listRequests(reply);
    } else if (word == "revoke" || word == "approve" || word == "deny") {
        decide(word, rest, reply);
    } else if (word == "write-back") {
        if (!store_ || !store_->savesRedirected()) {
            say("Nothing to write back: the vault file is in use as it is.");
            return reply;
        }
        holdLockForThisTurn();
        finishWrites();
        store_->redirectSaves("");
        seen_.reset();
        say("Wrote the vault back to " + options_.vaultPath + "; changes are saved there again.");
    } else if (word == "lock") {
        say(lock("Locked."));
    } else if (word == "unlock") {
        reply = {false, "Unlocking needs the master password.\n"};
    } else if (word == "quit") {
        if (quit_) quit_();
    } else {
        // The line itself is not repeated: it may be a password typed or
        // piped at the wrong moment, and standard output ends up in logs.
        reply = {false, "Unknown command. Type “help” for the commands.\n"};
    }
    return reply;
}

void PalisorHost::decide(const std::string& word, const std::string& rest, Reply& reply) {
    ClientRegistry& registry = server_->registry();
    auto say = [&reply](const std::string& text) { reply.text += text + "\n"; };
    auto fail = [&reply](const std::string& text) { reply = {false, text + "\n"}; };
    if (word == "deny" && rest == "all") {
        std::vector<std::string> waiting;
        for (const PairRequest& request : registry.requests())
            if (request.status.state == PairRequest::Status::State::pending)
                waiting.push_back(request.id);
        for (const std::string& id : waiting)
            registry.deny(id);
        say(waiting.size() == 1
                ? "Declined 1 connection request."
                : "Declined " + std::to_string(waiting.size()) + " connection requests.");
        return;
    }
    std::optional<std::string> id = Uuid::parse(rest);
    if (!id) return fail("Say which one: " + word + " ID.");
    if (word == "revoke") {
        for (const APIClient& client : registry.clients()) {
            if (client.id != *id) continue;
            std::string name = client.name;
            registry.revoke(*id);
            return say("Revoked " + curly(name) + ".");
        }
        return fail("No paired client has the id " + *id + ".");
    }
    const PairRequest* waiting = nullptr;
    for (const PairRequest& request : registry.requests())
        if (request.id == *id && request.status.state == PairRequest::Status::State::pending)
            waiting = &request;
    if (!waiting) return fail("No connection request " + *id + " is waiting.");
    std::string name = curly(waiting->name);
    if (word == "deny") {
        registry.deny(*id);
        say("Declined " + name + ".");
    } else if (registry.approve(*id)) {
        say("Approved " + name + ".");
    } else {
        fail("No connection request " + *id + " is waiting.");
    }
}

void PalisorHost::status(Reply& reply) {
    auto say = [&reply](const std::string& text) { reply.text += text + "\n"; };
    say("Palisor " + std::string(PalisorVersion::text) +
        " on http://127.0.0.1:" + std::to_string(server_->boundPort()));
    say("Vault: " + (vaultName_.empty() ? "" : curly(vaultName_) + " ") + "(" +
        printable(options_.vaultPath) + ")");
    if (store_)
        say("Open. " + autoLockText());
    else
        say(unlocking_ ? "Locked, being unlocked." : "Locked.");
    const ClientRegistry& registry = server_->registry();
    say("Paired clients: " + std::to_string(registry.clients().size()));
    std::size_t waiting = 0;
    for (const PairRequest& request : registry.requests())
        if (request.status.state == PairRequest::Status::State::pending) ++waiting;
    say("Connection requests waiting: " + std::to_string(waiting));
    for (const PairRequest& request : registry.requests())
        if (request.status.state == PairRequest::Status::State::pending)
            say("  " + request.id + "  " + std::string(rawValue(request.kind)) + "  " +
                printable(request.name));
}

void PalisorHost::listClients(Reply& reply) {
    const std::vector<APIClient>& clients = server_->registry().clients();
    if (clients.empty()) reply.text += "No paired clients.\n";
    for (const APIClient& client : clients) {
        reply.text += client.id + "  " + std::string(rawValue(client.kind)) + "  " +
                      printable(client.name) + "  paired " + IsoDate::format(client.createdAt) +
                      ", last used " +
                      (client.lastUsedAt ? IsoDate::format(*client.lastUsedAt) : "never") + "\n";
    }
}

void PalisorHost::listRequests(Reply& reply) {
    const std::vector<PairRequest>& requests = server_->registry().requests();
    if (requests.empty()) reply.text += "No connection requests.\n";
    for (const PairRequest& request : requests) {
        const char* state = request.status.state == PairRequest::Status::State::pending ? "waiting"
                            : request.status.state == PairRequest::Status::State::approved
                                ? "approved"
                                : "declined";
        reply.text += request.id + "  " + std::string(rawValue(request.kind)) + "  " +
                      printable(request.name) + "  " + state + "\n";
    }
}

// ---- What the server reports

void PalisorHost::showCodeIfChanged() {
    if (!server_) return;
    const std::string& code = server_->registry().pairingCode();
    if (code == shownCode_) return;
    shownCode_ = code;
    print("Pairing code: " + code);
}

void PalisorHost::vaultDidChange() {}

void PalisorHost::record(const ActivityEntry& entry) {
    print(IsoDate::format(entry.at) + "  " + printable(entry.client) + ": " + entry.action +
          (entry.detail.empty() ? "" : " (" + printable(entry.detail) + ")"));
    // Pairing by code uses the code up; show the next one once this request is answered.
    asio::post(main_, [this] { showCodeIfChanged(); });
}

void PalisorHost::pairingRequested(const PairRequest& request) {
    // One line, no question: a flood of requests must not stand between the
    // user and the console.
    print("Connection request " + request.id + " from " + curly(request.name) + " (" +
          std::string(rawValue(request.kind)) + "): type “approve " + request.id + "” or “deny " +
          request.id + "”.");
}

bool PalisorHost::isEnabled(APIClient::Kind kind) {
    // Called at every pairing attempt; wrong codes may replace the code.
    asio::post(main_, [this] { showCodeIfChanged(); });
    return options_.disabled.count(kind) == 0;
}

void PalisorHost::pairingAttemptsRefused(std::size_t count) {
    print("Refused " + std::to_string(count) + " pairing-code attempt" + (count == 1 ? "" : "s") +
          " unchecked: they came faster than one a second. Someone may be guessing the code; "
          "“new-code” makes a new one.");
}

std::optional<std::map<std::string, bool>> PalisorHost::autofillSettings() {
    // Read at each status request, so that `palisor settings` takes effect at once.
    return AutofillSettings::read(AutofillSettings::defaultPath());
}
