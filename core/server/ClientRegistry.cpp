#include "core/server/ClientRegistry.h"

#include <algorithm>
#include <system_error>

#include "core/common/SecureRandom.h"
#include "core/common/Unicode.h"
#include "core/common/Uuid.h"
#include "core/vault/VaultCrypto.h"

namespace {

std::vector<APIClient> readClients(FileSystem& fileSystem, const std::string& path) {
    try {
        Json json = JsonText::parse(fileSystem.read(path));
        if (!json.is_array()) return {};
        std::vector<APIClient> clients;
        for (const Json& element : json)
            clients.push_back(APIClient::fromJson(element));
        return clients;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

ClientRegistry::ClientRegistry(std::string directory, const Clock& clock, FileSystem& fileSystem)
    : directory_(std::move(directory)),
      filePath_(directory_ + "/clients.json"),
      clock_(clock),
      fileSystem_(fileSystem) {
    fileSystem_.removeStaleTemporaries(filePath_);
    clients_ = readClients(fileSystem_, filePath_);
    regenerateCode();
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
        if (++failedAttempts_ >= maxFailedAttempts) regenerateCode();
        return std::nullopt;
    }
    std::string token = addClient(Unicode::graphemePrefix(name, maxNameLength), kind);
    regenerateCode();
    return token;
}

PairRequest ClientRegistry::request(std::string_view name, APIClient::Kind kind) {
    Date now = clock_.now();
    std::erase_if(requests_,
                  [&](const PairRequest& old) { return now - old.createdAt > requestLifetime; });
    requests_.push_back(
        PairRequest{Uuid::make(), Unicode::graphemePrefix(name, maxNameLength), kind, now, {}});
    return requests_.back();
}

std::optional<std::string> ClientRegistry::approve(const std::string& requestId) {
    auto it = std::find_if(requests_.begin(), requests_.end(),
                           [&](const PairRequest& r) { return r.id == requestId; });
    if (it == requests_.end() || it->status.state != PairRequest::Status::State::pending)
        return std::nullopt;
    std::string token = addClient(it->name, it->kind);
    it->status = {PairRequest::Status::State::approved, token};
    return token;
}

void ClientRegistry::deny(const std::string& requestId) {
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
    if (status.state == PairRequest::Status::State::approved) requests_.erase(it);
    return status;
}

std::optional<APIClient> ClientRegistry::authenticate(std::string_view token) {
    std::string hash = VaultCrypto::sha256Hex(token);
    for (APIClient& client : clients_) {
        if (!VaultCrypto::constantTimeEqual(hash, client.tokenHash)) continue;
        client.lastUsedAt = fileTime();
        APIClient found = client;
        persist(FileSystem::Durability::unsynced);
        return found;
    }
    return std::nullopt;
}

void ClientRegistry::revoke(const std::string& clientId) {
    std::erase_if(clients_, [&](const APIClient& c) { return c.id == clientId; });
    persist();
}

void ClientRegistry::persist(FileSystem::Durability durability) {
    try {
        fileSystem_.makeDirectories(directory_, 0700);
    } catch (const std::system_error&) {
        // The write below fails too if the directory is really missing.
    }
    try {
        Json list = Json::array();
        for (const APIClient& client : clients_)
            list.push_back(client.toJson());
        fileSystem_.writeAtomically(filePath_, JsonText::compact(list), 0600, durability);
    } catch (const std::exception&) {
        // Pairing then lasts only until the app quits.
    }
}
