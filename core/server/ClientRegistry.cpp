/*
 * Keeps the paired API clients and the pairing state of the local API. Clients live in memory and
 * are written as a JSON list to clients.json after each pairing or revocation; last-use times
 * marked by authenticate are written later by saveUse, which the destructor calls. pair() checks a
 * six-digit code that is replaced after each success and after too many failures. request(),
 * approve() or deny(), and poll() carry a connection request through to the token handover. Tokens
 * are kept only as SHA-256 hashes.
 */
#include "core/server/ClientRegistry.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "core/common/SecureRandom.h"
#include "core/common/Unicode.h"
#include "core/common/Uuid.h"
#include "core/crypto/VaultCrypto.h"

namespace {

// The clients of the file; nothing when there is no file; throws when it
// cannot be read or decoded.
std::vector<APIClient> readClients(FileSystem& fileSystem, const std::string& path) {
    std::string text;
    try {
        text = fileSystem.read(path);
    } catch (const std::system_error& error) {
        // A missing file means no clients yet; any other read error is rethrown, and the
        // constructor then sets the file aside.
        if (error.code() == std::errc::no_such_file_or_directory) return {};
        throw;
    }
    Json json = JsonText::parse(text);
    if (!json.is_array()) throw std::runtime_error("not a list of clients");
    std::vector<APIClient> clients;
    // One bad entry fails the whole read rather than dropping just that client.
    for (const Json& element : json)
        clients.push_back(APIClient::fromJson(element));
    return clients;
}

// "2026-12-13T104500Z": the time in a file name, without colons.
std::string fileNameTime(Date date) {
    std::string text = IsoDate::format(date);
    std::erase(text, ':');
    return text;
}

}  // namespace

ClientRegistry::ClientRegistry(std::string directory, const Clock& clock, FileSystem& fileSystem)
    : directory_(std::move(directory)),
      filePath_(directory_ + "/clients.json"),
      clock_(clock),
      fileSystem_(fileSystem) {
    fileSystem_.removeStaleTemporaries(filePath_);
    try {
        clients_ = readClients(fileSystem_, filePath_);
    } catch (const std::exception& error) {
        // An unreadable file is moved aside, and the registry starts with no clients.
        setAside(error.what());
    }
    // Every start gets a fresh pairing code.
    regenerateCode();
}

ClientRegistry::~ClientRegistry() {
    // Writes last-use times that authenticate marked but that nothing has written yet.
    saveUse();
}

void ClientRegistry::setAside(const std::string& reason) {
    std::string base = filePath_ + ".damaged-" + fileNameTime(clock_.now());
    std::string aside = base;
    for (int n = 2; fileSystem_.exists(aside); ++n)
        aside = base + "-" + std::to_string(n);
    try {
        fileSystem_.rename(filePath_, aside);
        damage_ = "The list of paired clients " + filePath_ + " could not be read (" + reason +
                  "). It was moved to " + aside +
                  "; no clients are paired now, so pair them again.";
    } catch (const std::exception& error) {
        // Never write over what may still be mended by hand.
        keepInMemory_ = true;
        damage_ = "The list of paired clients " + filePath_ + " could not be read (" + reason +
                  ") nor moved aside (" + error.what() +
                  "). No clients are paired now, and new pairings last only until the app "
                  "stops.";
    }
}

Date ClientRegistry::fileTime() const {
    return IsoDate::truncate(clock_.now());
}

void ClientRegistry::regenerateCode() {
    std::string code;
    while (code.size() < 6) {
        unsigned char byte;
        SecureRandom::fill(&byte, 1);
        if (byte >= 250) continue;  // 250 is the largest multiple of 10 that fits: no bias
        // For example, byte 137 gives '7'; bytes 250 to 255 are drawn again.
        code.push_back(static_cast<char>('0' + byte % 10));
    }
    pairingCode_ = code;
    failedAttempts_ = 0;
}

std::string ClientRegistry::addClient(std::string_view name, APIClient::Kind kind) {
    std::string token = VaultCrypto::randomToken();
    clients_.push_back(APIClient{Uuid::make(), std::string(name), kind,
                                 VaultCrypto::sha256Hex(token), fileTime(), std::nullopt});
    persist();
    return token;
}

std::optional<std::string> ClientRegistry::pair(std::string_view code, std::string_view name,
                                                APIClient::Kind kind) {
    if (!VaultCrypto::constantTimeEqual(code, pairingCode_)) {
        // After maxFailedAttempts wrong guesses the code is replaced, so guessing must start over.
        if (++failedAttempts_ >= maxFailedAttempts) regenerateCode();
        return std::nullopt;
    }
    std::string token = addClient(Unicode::graphemePrefix(name, maxNameLength), kind);
    // A successful pairing also replaces the code, so each code pairs one client.
    regenerateCode();
    return token;
}

std::optional<PairRequest> ClientRegistry::request(std::string_view name, APIClient::Kind kind) {
    Date now = clock_.now();
    std::string shortName = Unicode::graphemePrefix(name, maxNameLength);
    // Drops expired requests, and any earlier request that is not approved and has the same
    // shortened name and kind. A client asking again thus replaces its own pending or denied
    // request. Approved ones stay until their token is polled or they expire.
    std::erase_if(requests_, [&](const PairRequest& old) {
        return now - old.createdAt > requestLifetime ||
               (old.name == shortName && old.kind == kind &&
                old.status.state != PairRequest::Status::State::approved);
    });
    auto waiting = std::count_if(requests_.begin(), requests_.end(), [](const PairRequest& r) {
        return r.status.state == PairRequest::Status::State::pending;
    });
    // Only pending requests count toward the cap.
    if (static_cast<std::size_t>(waiting) >= maxWaitingRequests) return std::nullopt;
    requests_.push_back(PairRequest{Uuid::make(), std::move(shortName), kind, now, {}});
    return requests_.back();
}

std::chrono::seconds ClientRegistry::requestRetryAfter() const {
    Date now = clock_.now();
    std::chrono::seconds wait{1};
    for (const PairRequest& r : requests_) {
        if (r.status.state != PairRequest::Status::State::pending) continue;
        auto left = std::chrono::ceil<std::chrono::seconds>(r.createdAt + requestLifetime - now) +
                    std::chrono::seconds(1);
        // requests_ is appended in arrival order, so the first pending request is the oldest. For
        // example, 2.3 s left rounds up to 3 s, plus 1, giving 4.
        return std::max(wait, left);  // the oldest comes first
    }
    return wait;
}

std::optional<std::string> ClientRegistry::approve(const std::string& requestId) {
    auto it = std::find_if(requests_.begin(), requests_.end(),
                           [&](const PairRequest& r) { return r.id == requestId; });
    // Unknown, denied or already approved requests are not approved again.
    if (it == requests_.end() || it->status.state != PairRequest::Status::State::pending)
        return std::nullopt;
    std::string token = addClient(it->name, it->kind);
    it->status = {PairRequest::Status::State::approved, token};
    return token;
}

void ClientRegistry::deny(const std::string& requestId) {
    // Unknown ids are ignored; a denied request stays so that poll can report the denial.
    for (PairRequest& r : requests_) {
        if (r.id == requestId) {
            r.status = {PairRequest::Status::State::denied, {}};
            return;
        }
    }
}

std::optional<PairRequest::Status> ClientRegistry::poll(const std::string& requestId) {
    auto it = std::find_if(requests_.begin(), requests_.end(),
                           [&](const PairRequest& r) { return r.id == requestId; });
    if (it == requests_.end()) return std::nullopt;
    PairRequest::Status status = it->status;
    // An approved request is removed on its first poll, so its token is handed out once.
    if (status.state == PairRequest::Status::State::approved) requests_.erase(it);
    return status;
}

std::optional<APIClient> ClientRegistry::authenticate(std::string_view token) {
    std::string hash = VaultCrypto::sha256Hex(token);
    for (APIClient& client : clients_) {
        if (!VaultCrypto::constantTimeEqual(hash, client.tokenHash)) continue;
        // The last-use time changes in memory at once and reaches the file with the next persist.
        client.lastUsedAt = fileTime();
        unsavedUse_ = true;
        return client;
    }
    return std::nullopt;
}

void ClientRegistry::revoke(const std::string& clientId) {
    std::erase_if(clients_, [&](const APIClient& c) { return c.id == clientId; });
    // Written even when no client matched the id.
    persist();
}

void ClientRegistry::saveUse() {
    if (unsavedUse_) persist(FileSystem::Durability::unsynced);
}

void ClientRegistry::persist(FileSystem::Durability durability) {
    // Whatever the outcome, the times are as written as they will be: a
    // failed write is not retried until the next change.
    unsavedUse_ = false;
    // With keepInMemory_ set, every change stays in memory only.
    if (keepInMemory_) return;
    try {
        fileSystem_.makeDirectories(directory_, 0700);
    } catch (const std::system_error&) {
        // The write below fails too if the directory is really missing.
    }
    try {
        Json list = Json::array();
        for (const APIClient& client : clients_)
            list.push_back(client.toJson());
        // Owner-only permissions: 0700 for the directory, 0600 for the file.
        fileSystem_.writeAtomically(filePath_, JsonText::compact(list), 0600, durability);
    } catch (const std::exception&) {
        // Pairing then lasts only until the app quits.
    }
}
