#pragma once
// Who may use the local API: the paired clients (persisted in
// "<directory>/clients.json" with token hashes only), the current six-digit
// pairing code and the pending connection requests (in memory only).
//
// Not thread-safe: used only on the host's main context, by the server's
// routes and by the app's settings screen.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Clock.h"
#include "core/common/FileSystem.h"
#include "core/server/APIClient.h"
#include "core/server/PairRequest.h"

class ClientRegistry {
  public:
    // Wrong codes after which the code changes.
    static constexpr int maxFailedAttempts = 5;
    // Age after which a connection request is dropped by the next request().
    static constexpr std::chrono::seconds requestLifetime{180};
    // Connection requests waiting for the user at once.
    static constexpr std::size_t maxWaitingRequests = 16;
    // Names are cut to this many user-perceived characters.
    static constexpr std::size_t maxNameLength = 60;

    // Reads the clients file; a missing file leaves no clients. A file that
    // cannot be read or decoded (any element failing to decode) is moved
    // aside to "clients.json.damaged-<UTC time>" and leaves no clients;
    // damage() then says so. Then makes a pairing code.
    explicit ClientRegistry(std::string directory, const Clock& clock = Clock::system(),
                            FileSystem& fileSystem = FileSystem::real());
    // Writes last-use times not yet written.
    ~ClientRegistry();
    ClientRegistry(const ClientRegistry&) = delete;
    ClientRegistry& operator=(const ClientRegistry&) = delete;

    // The longest the server lets a last-use time wait before saveUse().
    static constexpr std::chrono::seconds useSaveDelay{1};

    // A new uniformly random six-digit code; the failure count goes to 0.
    void regenerateCode();

    // The token of a new client when `code` is the current code (compared in
    // constant time); the code is then used up. Nothing for a wrong code; the
    // fifth wrong code in a row replaces the code.
    std::optional<std::string> pair(std::string_view code, std::string_view name,
                                    APIClient::Kind kind);
    // A new pending request, after dropping requests older than 180 seconds
    // and any earlier request of the same name and kind not yet approved.
    // Nothing when maxWaitingRequests are pending already: the user is not
    // flooded with them.
    std::optional<PairRequest> request(std::string_view name, APIClient::Kind kind);
    // When a refused request may be tried again: the time until the oldest
    // pending request expires, in whole seconds, at least 1.
    std::chrono::seconds requestRetryAfter() const;
    // Pairs the client of a pending request and returns its token; nothing
    // when the request is unknown or no longer pending.
    std::optional<std::string> approve(const std::string& requestId);
    // Marks the request declined, whatever its state; unknown ids are ignored.
    void deny(const std::string& requestId);
    // The request's state; an approved request is removed as its token is
    // handed out, so the token is collected once. Nothing for unknown ids.
    std::optional<PairRequest::Status> poll(const std::string& requestId);
    // The client whose token hash matches, with lastUsedAt set to now;
    // nothing when no client matches. The time is set in memory only and
    // written with the next change of the file or by saveUse(), so that an
    // authenticated request never waits for the disk.
    std::optional<APIClient> authenticate(std::string_view token);
    // Whether authenticate() set times that the file does not hold yet.
    bool hasUnsavedUse() const { return unsavedUse_; }
    // Rewrites the file when hasUnsavedUse().
    void saveUse();
    // Removes the client(s) with that id and rewrites the file.
    void revoke(const std::string& clientId);

    const std::vector<APIClient>& clients() const { return clients_; }
    const std::string& pairingCode() const { return pairingCode_; }
    int failedAttempts() const { return failedAttempts_; }
    const std::vector<PairRequest>& requests() const { return requests_; }
    const std::string& filePath() const { return filePath_; }
    // What happened to a clients file that could not be read, for the user;
    // empty when it was read. When it could not even be moved aside it is
    // never written over: pairings then stay in memory.
    const std::string& damage() const { return damage_; }

  private:
    // Now, in the whole seconds that the clients file holds, so that the
    // list in memory is the one the next start reads back.
    Date fileTime() const;
    // Appends a new client, persists, and returns its plain token.
    std::string addClient(std::string_view name, APIClient::Kind kind);
    // Rewrites clients.json atomically. A change of who is paired is synced
    // to the disk; last-use times alone are written without waiting for the
    // disk. Failures are ignored: the list in memory stays authoritative.
    void persist(FileSystem::Durability durability = FileSystem::Durability::synced);
    void setAside(const std::string& reason);

    std::vector<APIClient> clients_;
    std::string pairingCode_;
    int failedAttempts_ = 0;
    std::string directory_;
    std::string filePath_;
    std::vector<PairRequest> requests_;
    std::string damage_;
    bool keepInMemory_ = false;
    bool unsavedUse_ = false;
    const Clock& clock_;
    FileSystem& fileSystem_;
};
