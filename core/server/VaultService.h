#pragma once
// The host app's side of the local API server: the open vault, the user's
// decisions and the activity log. The server holds it only weakly (a
// std::weak_ptr re-locked at every use); while it is gone the vault counts as
// locked and every step that needs it is skipped.
//
// The server calls every operation on the host's main context, one request at
// a time; an implementation needs no locking for these calls.
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/server/APIClient.h"
#include "core/server/ActivityEntry.h"
#include "core/server/PairRequest.h"

class VaultStore;

class VaultService {
  public:
    virtual ~VaultService() = default;

    // The open vault, or nullptr while it is locked. The pointer is used only
    // for the duration of one request.
    virtual VaultStore* store() = 0;
    // An authenticated client asked for vault data while locked; returns at
    // once (the client is answered 423 either way).
    virtual void requestUnlock(const std::string& clientName) = 0;
    // An item was added or changed through the API and saved.
    virtual void vaultDidChange() = 0;
    // Appends one entry to the host's activity log.
    virtual void record(const ActivityEntry& entry) = 0;
    // A client without a code asks to pair; the user later approves or
    // denies it through ClientRegistry::approve / deny.
    virtual void pairingRequested(const PairRequest& request) = 0;
    // Whether pairing is switched on for that kind of client.
    virtual bool isEnabled(APIClient::Kind kind) = 0;
    // `count` pairing-code attempts came too fast and were refused without
    // being checked (someone may be guessing the code). Told when refusing
    // starts and then at most every ten seconds while it goes on.
    virtual void pairingAttemptsRefused(std::size_t /*count*/) {}
    // Asked after each request is routed: whether the vault changed since
    // the last time asked (so by that request) without being saved yet; its
    // answer then waits for afterSave(). A host that saves at every change
    // keeps the default.
    virtual bool changedUnsaved() { return false; }
    // Calls `then` on the main context once every change made so far is on
    // disk, with nullptr, or with the error of the save that failed (the
    // changes then stay in memory, as after any failed save).
    virtual void afterSave(std::function<void(std::exception_ptr)> then) { then(nullptr); }
    // Reported unchanged as "autofill" by GET /v1/status.
    virtual std::optional<std::map<std::string, bool>> autofillSettings() = 0;
};
