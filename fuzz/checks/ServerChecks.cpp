// The local API: request bytes as a connection delivers them, request bodies,
// and MCP messages, each answered by the real endpoint table over a vault
// held in memory.
#include <algorithm>
#include <memory>

#include "core/common/Clock.h"
#include "core/common/Uuid.h"
#include "core/crypto/VaultCrypto.h"
#include "core/server/APIRoutes.h"
#include "core/server/ClientRegistry.h"
#include "core/server/HTTPRequest.h"
#include "core/server/HTTPResponse.h"
#include "core/server/VaultService.h"
#include "core/vault/VaultStore.h"
#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/checks/MemoryFileSystem.h"

namespace FuzzChecks {

namespace {

const std::string vaultPath = "/vaults/Main.vault";
const std::string clientsDirectory = "/palisor";

const ManualClock& fixedClock() {
    static const ManualClock clock(fromUnixSeconds(1735689600));  // 2025-01-01
    return clock;
}

// A host that always has the vault open and allows every kind of client.
class OpenHost : public VaultService {
  public:
    explicit OpenHost(std::unique_ptr<VaultStore> store) : store_(std::move(store)) {}
    VaultStore* store() override { return store_.get(); }
    void requestUnlock(const std::string&) override {}
    void vaultDidChange() override {}
    void record(const ActivityEntry&) override {}
    void pairingRequested(const PairRequest&) override {}
    bool isEnabled(APIClient::Kind) override { return true; }
    std::optional<std::map<std::string, bool>> autofillSettings() override {
        return std::map<std::string, bool>{{"enabled", true}};
    }

  private:
    std::unique_ptr<VaultStore> store_;
};

// The bytes of a vault file with the starter items and a login the seeds
// name by its fixed id, and of a clients file with one agent whose token is
// fuzzToken. Made once; every input starts again from them.
const MemoryFileSystem& pristineFiles() {
    static const MemoryFileSystem files = [] {
        MemoryFileSystem made;
        auto store = VaultStore::create(vaultPath, "Main", masterPassword, secretKeyText, 1,
                                        fixedClock(), made);
        Item login = Item::make(store->payload().vaults.front().id, ItemCategory::login, "Mail",
                                fixedClock().now());
        login.id = std::string(fuzzItemId);
        login.setField("username", "ana@example.com", FieldKind::email);
        login.setField("password", "hunter2", FieldKind::concealed);
        login.setField("one-time password", "JBSWY3DPEHPK3PXP", FieldKind::totp);
        login.urls = {"https://mail.example.com"};
        login.agentAccess = true;
        store->add(login);

        APIClient agent{std::string(fuzzClientId), "fuzz",
                        APIClient::Kind::agent,    VaultCrypto::sha256Hex(fuzzToken),
                        fixedClock().now(),        std::nullopt};
        made.files[clientsDirectory + "/clients.json"] =
            JsonText::compact(Json::array({agent.toJson()}));
        return made;
    }();
    return files;
}

// A fresh registry, host and endpoint table over copies of the pristine files.
struct Api {
    MemoryFileSystem files = pristineFiles();
    ClientRegistry registry{clientsDirectory, fixedClock(), files};
    std::shared_ptr<OpenHost> host = std::make_shared<OpenHost>(
        VaultStore::unlock(vaultPath, masterPassword, secretKeyText, fixedClock(), files));
    APIRoutes routes{registry, host, "1.0-fuzz", fixedClock()};
};

bool sameRequest(const HTTPRequest& a, const HTTPRequest& b) {
    return a.method == b.method && a.path == b.path && a.query == b.query &&
           a.headers == b.headers && a.body == b.body;
}

// What every answer of the API must be: a known status, a JSON body when it
// says so, and bytes that can be sent.
void requireWellFormed(const HTTPResponse& response, const HTTPRequest& request) {
    require(response.status >= 200 && response.status <= 599, "route: status out of range");
    auto type = response.headers.find("Content-Type");
    if (type != response.headers.end() && type->second == "application/json") {
        try {
            JsonText::parse(response.body);
        } catch (const Json::exception&) {
            require(false, "route: body is not JSON");
        }
    }
    std::string wire = response.wire(request.header("origin"));
    require(wire.starts_with("HTTP/1.1 "), "wire: no status line");
    require(wire.ends_with(response.body), "wire: body not at the end");
}

}  // namespace

void httpRequest(std::string_view input) {
    HTTPRequest request;
    HTTPRequest::Parse result = HTTPRequest::parse(input, request);

    // The buffer is parsed again after every read: once a prefix is complete
    // (or refused), more bytes change nothing.
    for (std::size_t cut :
         {input.size() / 2, input.size() - std::min<std::size_t>(input.size(), 1)}) {
        HTTPRequest early;
        HTTPRequest::Parse earlyResult = HTTPRequest::parse(input.substr(0, cut), early);
        if (earlyResult == HTTPRequest::Parse::incomplete) continue;
        require(earlyResult == result, "parse: more bytes changed the outcome");
        if (result == HTTPRequest::Parse::complete)
            require(sameRequest(early, request), "parse: more bytes changed the request");
    }
    if (result != HTTPRequest::Parse::complete) return;

    require(!request.method.empty(), "parse: no method");
    require(request.body.size() < input.size(), "parse: body larger than the buffer");
    for (const auto& [name, value] : request.headers)
        require(std::none_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }),
                "parse: header name not lower-cased");
    request.token();

    Api api;
    requireWellFormed(api.routes.route(request), request);
}

void jsonBody(std::string_view input) {
    HTTPRequest request;
    request.body = std::string(input);
    Json object = ::jsonBody(request);
    require(object.is_object(), "jsonBody: not an object");
    HTTPResponse response = HTTPResponse::json(object);
    require(response.body == "{}" || JsonText::parse(response.body) == object,
            "HTTPResponse::json: body does not read back");
}

void mcpMessage(std::string_view input) {
    HTTPRequest request;
    request.method = "POST";
    request.path = "/mcp";
    request.headers = {{"host", "127.0.0.1:7878"},
                       {"authorization", "Bearer " + std::string(fuzzToken)},
                       {"content-type", "application/json"}};
    request.body = std::string(input);

    Api api;
    HTTPResponse response = api.routes.route(request);
    requireWellFormed(response, request);
    require(response.status == 200 || response.status == 202 || response.status == 400,
            "MCP: unexpected status");
    if (response.status != 200) return;
    Json reply = JsonText::parse(response.body);
    require(reply.value("jsonrpc", "") == "2.0", "MCP: reply without jsonrpc 2.0");
    require(reply.contains("result") != reply.contains("error"), "MCP: not one of result, error");
}

}  // namespace FuzzChecks
