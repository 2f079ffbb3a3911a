#pragma once
// The endpoint table of the local API: turns one parsed request into its
// answer, after the origin gate. Runs on the host's main context only.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/common/Clock.h"
#include "core/server/ClientRegistry.h"
#include "core/server/HTTPRequest.h"
#include "core/server/HTTPResponse.h"
#include "core/server/MCPEndpoint.h"
#include "core/server/ServerContext.h"
#include "core/server/VaultService.h"

class APIRoutes {
  public:
    // Items a listing answers at most.
    static constexpr std::size_t maxListed = 100;

    APIRoutes(ClientRegistry& registry, std::weak_ptr<VaultService> service, std::string version,
              const Clock& clock);
    // The MCP endpoint refers to this object's context.
    APIRoutes(const APIRoutes&) = delete;
    APIRoutes& operator=(const APIRoutes&) = delete;

    // The gate (403 / 204), then in order: GET /v1/status, POST /v1/pair,
    // GET /v1/pair/<uuid>, authentication (401), /mcp, POST /v1/generate, the
    // lock check (423), then the vault routes; 404 "No such route" otherwise.
    HTTPResponse route(const HTTPRequest& request);

    // What a POST /v1/pair body asks for; `code` is empty for a connection
    // request.
    struct PairingAttempt {
        std::string code;
        std::string name;
        APIClient::Kind kind = APIClient::Kind::agent;
    };
    // The attempt when `request` is one that checks a pairing code: it passes
    // the gate, is POST /v1/pair, carries a non-empty code and its kind of
    // client is switched on. Anything else goes to route().
    std::optional<PairingAttempt> codeAttempt(const HTTPRequest& request);
    // Checks the code and answers as route() would: 200 with the new token
    // (logged as "paired"), 401 with wrongCode(), or 403 when that kind of
    // client has been switched off since.
    HTTPResponse pairWithCode(const PairingAttempt& attempt);
    // The answer to a wrong pairing code.
    static HTTPResponse wrongCode();
    // The answer to a pairing-code attempt refused unchecked: 429 with
    // Retry-After and a message saying how long to wait.
    static HTTPResponse tooManyAttempts(std::chrono::seconds wait);

    const std::string& version() const { return context_.version; }
    std::shared_ptr<VaultService> host() const { return context_.host(); }

  private:
    HTTPResponse status() const;
    HTTPResponse pair(const HTTPRequest& request);
    static PairingAttempt readPairing(const HTTPRequest& request);
    // 403 when pairing is switched off for that kind of client.
    std::optional<HTTPResponse> switchedOff(APIClient::Kind kind) const;
    HTTPResponse poll(const std::string& requestId);
    HTTPResponse vaultRoute(const HTTPRequest& request, const APIClient& client, VaultStore& store);
    HTTPResponse vaults(const VaultStore& store) const;
    HTTPResponse list(const HTTPRequest& request, const APIClient& client, VaultStore& store);
    HTTPResponse read(const std::string& id, const APIClient& client, VaultStore& store);
    HTTPResponse oneTimeCode(const std::string& id, const APIClient& client, VaultStore& store);
    HTTPResponse create(const HTTPRequest& request, const APIClient& client, VaultStore& store);
    HTTPResponse update(const std::string& id, const HTTPRequest& request, const APIClient& client,
                        VaultStore& store);
    // An agent's report covers the items it may see, and nothing else.
    HTTPResponse report(const APIClient& client, const VaultStore& store) const;

    ClientRegistry& registry_;
    ServerContext context_;
    MCPEndpoint mcp_;
};
