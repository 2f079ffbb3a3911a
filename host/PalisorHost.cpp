#include "host/PalisorHost.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cerrno>

#include "core/common/Date.h"
#include "core/common/Uuid.h"
#include "host/CommandErrors.h"
#include "host/Prompter.h"
#include "host/VaultAccess.h"

namespace {

// Names and details come from clients: control characters are shown as "?"
// so that no client can write escape sequences to the user's terminal.
std::string printable(std::string text) {
    for (char& c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return text;
}

std::string curly(const std::string& text) {
    return "“" + printable(text) + "”";
}

std::string trimmed(const std::string& text) {
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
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
    "  code | new-code           show the pairing code | make a new one\n"
    "  clients | revoke ID       list paired clients | unpair one\n"
    "  requests                  list connection requests\n"
    "  approve ID | deny ID      decide a connection request\n"
    "  lock | unlock             lock now | unlock (asks for the master password)\n"
    "  quit                      stop serving";

}  // namespace

PalisorHost::PalisorHost(asio::io_context& main, Options options, const SecretKeyStore& keys,
                         std::unique_ptr<VaultStore> store)
    : main_(main),
      options_(std::move(options)),
      keys_(keys),
      fileLock_(options_.vaultPath),
      idleTimer_(main) {
    opened(std::move(store));
}

PalisorHost::~PalisorHost() {
    if (unlockThread_.joinable()) unlockThread_.join();
    // A password question may still be open: give the terminal its echo back.
    if (asking_ && questions_.front().kind == Question::Kind::unlock)
        Prompter::setEcho(STDIN_FILENO, true);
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
        pickUpForeignSaves();
    } catch (const std::exception& error) {
        // Serving the copy in memory could overwrite whatever is on disk now.
        lockNow(std::string("Locked: the vault file could not be read again (") + error.what() +
                ").");
        return nullptr;
    }
    noteUse();
    return store_.get();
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
    });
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
    seen_.reset();
    toldLocked_ = false;
    holdLockForThisTurn();
    store_->reloadIfChanged();
    store_->purgeOldTrash();
    noteUse();
}

std::chrono::seconds PalisorHost::idleLimit() const {
    if (options_.autoLockAfter) return *options_.autoLockAfter;
    // Another program may have stored anything; keep the timer's arithmetic sane.
    std::int64_t minutes =
        std::clamp<std::int64_t>(store_->payload().settings.autoLockMinutes, 0, 1000000);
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
    if (!store_) {
        print("The vault is already locked.");
        return;
    }
    store_.reset();  // the store goes, and its keys with it
    seen_.reset();
    ++idleGeneration_;
    idleTimer_.cancel();
    toldLocked_ = false;
    print(why);
}

// ---- Unlocking again

void PalisorHost::requestUnlock(const std::string& clientName) {
    if (store_ || unlocking_) return;
    if (!options_.terminal) {
        if (!toldLocked_)
            print("The vault is locked and " + curly(clientName) +
                  " asked for it. Without a terminal it stays locked until palisor serve is "
                  "restarted.");
        toldLocked_ = true;
        return;
    }
    for (const Question& question : questions_)
        if (question.kind == Question::Kind::unlock) return;
    ask({Question::Kind::unlock, "", clientName});
}

void PalisorHost::startUnlock(const std::string& password) {
    unlocking_ = true;
    if (unlockThread_.joinable()) unlockThread_.join();
    // The key derivation takes a noticeable time; the server keeps answering
    // (423) meanwhile.
    unlockThread_ = std::thread([this, password] {
        auto result = std::make_shared<std::unique_ptr<VaultStore>>();
        std::string error;
        try {
            *result = VaultAccess::unlock(options_.vaultPath, password, keys_, []() -> std::string {
                throw CommandFailure(
                    "This computer keeps no Secret Key for the vault; restart palisor serve.");
            });
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        asio::post(main_, [this, result, error] { finishUnlock(std::move(*result), error); });
    });
}

void PalisorHost::finishUnlock(std::unique_ptr<VaultStore> store, const std::string& error) {
    unlocking_ = false;
    if (!store) {
        print("The vault stays locked: " + error);
        return;
    }
    if (store_) return;  // unlocked some other way meanwhile
    try {
        opened(std::move(store));
    } catch (const std::exception& failure) {
        store_.reset();
        print(std::string("The vault stays locked: ") + failure.what());
        return;
    }
    print("Unlocked " + curly(store_->name()) + ".");
}

// ---- Questions and console commands

void PalisorHost::ask(Question question) {
    questions_.push_back(std::move(question));
    askNext();
}

void PalisorHost::askNext() {
    if (asking_ || questions_.empty()) return;
    asking_ = true;
    const Question& question = questions_.front();
    if (question.kind == Question::Kind::approve) {
        Prompter::say("Allow " + curly(question.clientName) + " to connect? [y/n] ");
        return;
    }
    Prompter::setEcho(STDIN_FILENO, false);  // before the prompt invites typing
    if (!question.clientName.empty())
        Prompter::say(curly(question.clientName) + " asks for the vault, which is locked.\n");
    Prompter::say("Master password: ");
}

void PalisorHost::handleLine(const std::string& line) {
    if (!asking_) {
        command(line);
        return;
    }
    Question question = questions_.front();
    questions_.pop_front();
    asking_ = false;
    answer(question, line);
    askNext();
}

void PalisorHost::answer(const Question& question, const std::string& line) {
    if (question.kind == Question::Kind::unlock) {
        Prompter::setEcho(STDIN_FILENO, true);
        Prompter::say("\n");
        if (line.empty())
            print("The vault stays locked.");
        else
            startUnlock(line);
        return;
    }
    std::string reply = trimmed(line);
    if (reply == "y" || reply == "Y" || reply == "yes") {
        command("approve " + question.requestId);
    } else if (reply == "n" || reply == "N" || reply == "no") {
        command("deny " + question.requestId);
    } else {
        questions_.push_front(question);  // ask again
    }
}

void PalisorHost::command(const std::string& line) {
    std::string text = trimmed(line);
    std::string word = text.substr(0, text.find(' '));
    std::string rest = word.size() < text.size() ? trimmed(text.substr(word.size())) : "";
    if (word.empty()) return;
    if (!server_) return;
    ClientRegistry& registry = server_->registry();

    if (word == "help") {
        print(consoleHelp);
    } else if (word == "code") {
        print("Pairing code: " + registry.pairingCode());
        shownCode_ = registry.pairingCode();
    } else if (word == "new-code") {
        registry.regenerateCode();
        showCodeIfChanged();
    } else if (word == "clients") {
        listClients();
    } else if (word == "requests") {
        listRequests();
    } else if (word == "revoke" || word == "approve" || word == "deny") {
        std::optional<std::string> id = Uuid::parse(rest);
        if (!id) {
            print("Say which one: " + word + " ID.");
            return;
        }
        if (word == "revoke") {
            for (const APIClient& client : registry.clients()) {
                if (client.id != *id) continue;
                std::string name = client.name;
                registry.revoke(*id);
                print("Revoked " + curly(name) + ".");
                return;
            }
            print("No paired client has the id " + *id + ".");
            return;
        }
        std::string name = *id;
        for (const PairRequest& request : registry.requests())
            if (request.id == *id) name = curly(request.name);
        if (word == "deny") {
            registry.deny(*id);
            print("Declined " + name + ".");
        } else if (registry.approve(*id)) {
            print("Approved " + name + ".");
        } else {
            print("No connection request " + *id + " is waiting.");
        }
    } else if (word == "lock") {
        lockNow("Locked.");
    } else if (word == "unlock") {
        if (store_)
            print("The vault is open.");
        else if (!options_.terminal)
            print("Without a terminal the vault stays locked until palisor serve is restarted.");
        else
            requestUnlock("");
    } else if (word == "quit") {
        if (quit_) quit_();
    } else {
        print("Unknown command " + curly(word) + ". Type “help” for the commands.");
    }
}

void PalisorHost::listClients() {
    const std::vector<APIClient>& clients = server_->registry().clients();
    if (clients.empty()) print("No paired clients.");
    for (const APIClient& client : clients) {
        print(client.id + "  " + std::string(rawValue(client.kind)) + "  " +
              printable(client.name) + "  paired " + IsoDate::format(client.createdAt) +
              ", last used " + (client.lastUsedAt ? IsoDate::format(*client.lastUsedAt) : "never"));
    }
}

void PalisorHost::listRequests() {
    const std::vector<PairRequest>& requests = server_->registry().requests();
    if (requests.empty()) print("No connection requests.");
    for (const PairRequest& request : requests) {
        const char* state = request.status.state == PairRequest::Status::State::pending ? "waiting"
                            : request.status.state == PairRequest::Status::State::approved
                                ? "approved"
                                : "declined";
        print(request.id + "  " + std::string(rawValue(request.kind)) + "  " +
              printable(request.name) + "  " + state);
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
    std::string who = curly(request.name) + " (" + std::string(rawValue(request.kind)) + ")";
    if (options_.terminal) {
        print("Connection request from " + who + ".");
        ask({Question::Kind::approve, request.id, request.name});
    } else {
        print("Connection request " + request.id + " from " + who + ": type “approve " +
              request.id + "” or “deny " + request.id + "”.");
    }
}

bool PalisorHost::isEnabled(APIClient::Kind kind) {
    // Called at every pairing attempt; wrong codes may replace the code.
    asio::post(main_, [this] { showCodeIfChanged(); });
    return options_.disabled.count(kind) == 0;
}

std::optional<std::map<std::string, bool>> PalisorHost::autofillSettings() {
    return std::map<std::string, bool>{};
}
