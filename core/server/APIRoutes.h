#pragma once
// The endpoint table of the local API: turns one parsed request into its
// answer, after the origin gate. Runs on the host's main context only.
#include <memory>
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

    const std::string& version() const { return context_.version; }

  private:
    HTTPResponse status() const;
    HTTPResponse pair(const HTTPRequest& request);
    HTTPResponse poll(const std::string& requestId);
    HTTPResponse vaultRoute(const HTTPRequest& request, const APIClient& client, VaultStore& store);
    HTTPResponse vaults(const VaultStore& store) const;
    HTTPResponse list(const HTTPRequest& request, const APIClient& client, VaultStore& store);
    HTTPResponse read(const std::string& id, const APIClient& client, VaultStore& store);
    HTTPResponse oneTimeCode(const std::string& id, const APIClient& client, VaultStore& store);
    HTTPResponse create(const HTTPRequest& request, const APIClient& client, VaultStore& store);
    HTTPResponse update(const std::string& id, const HTTPRequest& request, const APIClient& client,
                        VaultStore& store);
    HTTPResponse report(const VaultStore& store) const;

    ClientRegistry& registry_;
    ServerContext context_;
    MCPEndpoint mcp_;
};
