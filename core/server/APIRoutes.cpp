/*
 * Dispatches local-API requests. route() first applies the origin gate, then the unauthenticated
 * status and pairing endpoints, then token authentication through the ClientRegistry, then MCP and
 * password generation, and last the vault routes, which need an unlocked VaultStore from the
 * ServerContext. Pairing either checks a typed code at once or queues a connection request; the
 * host approves or denies it, and the client polls for its token. Item routes hide items without
 * agentAccess from agent clients, and each served action is passed to context_.record.
 */
#include "core/server/APIRoutes.h"

#include <algorithm>
#include <vector>

#include "core/common/JsonWriter.h"
#include "core/common/Uuid.h"
#include "core/generators/TOTP.h"
#include "core/model/VaultSettings.h"
#include "core/server/ItemProjection.h"
#include "core/server/OriginPolicy.h"
#include "core/vault/VaultStore.h"
#include "core/vuvovidori/Vuvovidori.h"

namespace {

constexpr std::string_view pairPrefix = "/v1/pair/";

}  // namespace

// context_ is declared, and so constructed, before mcp_, which is handed it.
APIRoutes::APIRoutes(ClientRegistry& registry, std::weak_ptr<VaultService> service,
                     std::string version, const Clock& clock)
    : registry_(registry),
      context_{std::move(service), std::move(version), clock},
      mcp_(context_) {}

HTTPResponse APIRoutes::route(const HTTPRequest& request) {
    if (auto refusal = OriginPolicy::gate(request)) return std::move(*refusal);

    if (request.method == "GET" && request.path == "/v1/status") return status();
    if (request.method == "POST" && request.path == "/v1/pair") return pair(request);
    if (request.method == "GET" && request.path.starts_with(pairPrefix)) {
        // A tail that is not a UUID falls through to authentication and the later checks, like any
        // other path.
        if (auto id = Uuid::parse(std::string_view(request.path).substr(pairPrefix.size())))
            return poll(*id);
    }

    // Everything below needs a paired client; authenticate also marks the client's last use.
    auto client = registry_.authenticate(request.token());
    if (!client) return HTTPResponse::error("Not paired. Pair this client first.", 401);

    if (request.path == "/mcp") {
        if (request.method != "POST") return HTTPResponse::error("Use POST", 405);
        return mcp_.handle(request, *client);
    }
    // Generation needs no unlocked vault, so it comes before the lock check.
    if (request.method == "POST" && request.path == "/v1/generate")
        return HTTPResponse::json(Json{{"password", ItemProjection::generate(jsonBody(request))}});

    VaultStore* store = context_.store();
    if (!store) {
        // A locked vault tells the context which client wants it unlocked, and answers 423 so that
        // the client can retry.
        context_.requestUnlock(*client);
        return HTTPResponse::error("The vault is locked. Unlock Palisor and try again.", 423);
    }
    return vaultRoute(request, *client, *store);
}

// Reads a pairing body loosely. A missing or unknown kind becomes agent, and a missing code
// becomes empty, which marks a connection request. A missing name becomes the kind's raw value,
// e.g. "extension".
APIRoutes::PairingAttempt APIRoutes::readPairing(const HTTPRequest& request) {
    Json body = jsonBody(request);
    PairingAttempt attempt;
    if (auto raw = JsonRead::looseString(body, "kind"))
        attempt.kind = apiClientKindFromRawValue(*raw).value_or(APIClient::Kind::agent);
    attempt.code = JsonRead::looseString(body, "code").value_or("");
    attempt.name =
        JsonRead::looseString(body, "name").value_or(std::string(rawValue(attempt.kind)));
    return attempt;
}

std::optional<HTTPResponse> APIRoutes::switchedOff(APIClient::Kind kind) const {
    auto host = context_.host();
    // Without a host nothing is refused; with one, isEnabled decides per kind.
    if (!host || host->isEnabled(kind)) return std::nullopt;
    return HTTPResponse::error(
        kind == APIClient::Kind::browserExtension
            ? "Browser connections are turned off in Palisor \u2192 Settings \u2192 Browser."
            : "This integration is turned off in Palisor \u2192 Settings \u2192 Developer.",
        403);
}

std::optional<APIRoutes::PairingAttempt> APIRoutes::codeAttempt(const HTTPRequest& request) {
    if (request.method != "POST" || request.path != "/v1/pair") return std::nullopt;
    // A request the gate refuses is left for route(), which returns the refusal itself.
    if (OriginPolicy::gate(request)) return std::nullopt;
    PairingAttempt attempt = readPairing(request);
    // An empty code is a connection request, handled by route(). A switched-off kind is also left
    // to route(), so that it gets the 403.
    if (attempt.code.empty() || switchedOff(attempt.kind)) return std::nullopt;
    return attempt;
}

HTTPResponse APIRoutes::pair(const HTTPRequest& request) {
    PairingAttempt attempt = readPairing(request);
    if (!attempt.code.empty()) return pairWithCode(attempt);
    if (auto refusal = switchedOff(attempt.kind)) return std::move(*refusal);

    // request() answers nullopt when too many requests are already pending.
    std::optional<PairRequest> pending = registry_.request(attempt.name, attempt.kind);
    if (!pending) {
        HTTPResponse busy = HTTPResponse::error(
            "Too many connection requests are waiting in Palisor. Try again in a few minutes.",
            429);
        // Retry-After comes from the registry's count of seconds until the oldest pending request
        // expires.
        busy.headers["Retry-After"] = std::to_string(registry_.requestRetryAfter().count());
        return busy;
    }
    if (auto host = context_.host()) host->pairingRequested(*pending);
    // The client polls GET /v1/pair/<requestId> with this id.
    return HTTPResponse::json(Json{{"requestId", pending->id}, {"status", "pending"}}, 202);
}

HTTPResponse APIRoutes::pairWithCode(const PairingAttempt& attempt) {
    // Checked again: the switch may have been turned off while the attempt waited its turn.
    if (auto refusal = switchedOff(attempt.kind)) return std::move(*refusal);
    // A wrong code yields no token and counts toward the registry's attempt limit.
    auto token = registry_.pair(attempt.code, attempt.name, attempt.kind);
    if (!token) return wrongCode();
    // Only the token's hash is stored, so this answer is the client's only copy of it.
    context_.record(attempt.name, "paired", rawValue(attempt.kind));
    return HTTPResponse::json(Json{{"token", *token}});
}

HTTPResponse APIRoutes::wrongCode() {
    return HTTPResponse::error(
        "Wrong pairing code. Open Palisor \u2192 Settings \u2192 Browser & Agents for the "
        "current code.",
        401);
}

// Example: a wait of 1 gives "Wait 1 second", a wait of 30 gives "Wait 30 seconds", and
// Retry-After carries the same count.
HTTPResponse APIRoutes::tooManyAttempts(std::chrono::seconds wait) {
    long long seconds = wait.count();
    HTTPResponse response =
        HTTPResponse::error("Too many pairing attempts. Wait " + std::to_string(seconds) +
                                (seconds == 1 ? " second" : " seconds") + " and try again.",
                            429);
    response.headers["Retry-After"] = std::to_string(seconds);
    return response;
}

HTTPResponse APIRoutes::poll(const std::string& requestId) {
    auto status = registry_.poll(requestId);
    // Unknown ids include ones never issued, ones the registry has dropped, and approved requests
    // whose token was already collected.
    if (!status) return HTTPResponse::error("Unknown or expired pairing request. Try again.", 404);
    switch (status->state) {
        case PairRequest::Status::State::pending:
            return HTTPResponse::json(Json{{"status", "pending"}}, 202);
        case PairRequest::Status::State::denied:
            return HTTPResponse::error("The connection was declined in Palisor.", 403);
        // Approved leaves the switch so that the token is handed over below.
        case PairRequest::Status::State::approved:
            break;
    }
    return HTTPResponse::json(Json{{"status", "approved"}, {"token", status->token}});
}

HTTPResponse APIRoutes::vaultRoute(const HTTPRequest& request, const APIClient& client,
                                   VaultStore& store) {
    auto pieces = request.pathPieces();
    const std::string& method = request.method;
    std::string id;
    // For pieces v1, items, ABC, totp, the id is ABC and the count is 4, which selects
    // oneTimeCode.
    if (pieces.size() >= 3 && pieces[0] == "v1" && pieces[1] == "items") id = pieces[2];

    // Method, piece count and resource must all match, so a PUT to /v1/items, for example, gets
    // the final 404.
    if (!pieces.empty() && pieces[0] == "v1" && pieces.size() >= 2) {
        std::string_view resource = pieces[1];
        std::size_t count = pieces.size();
        if (method == "GET" && count == 2 && resource == "vaults") return vaults(store);
        if (method == "GET" && count == 2 && resource == "items")
            return list(request, client, store);
        if (method == "GET" && count == 3 && resource == "items") return read(id, client, store);
        if (method == "GET" && count == 4 && resource == "items" && pieces[3] == "totp")
            return oneTimeCode(id, client, store);
        if (method == "POST" && count == 2 && resource == "items")
            return create(request, client, store);
        if (method == "PUT" && count == 3 && resource == "items")
            return update(id, request, client, store);
        if (method == "GET" && count == 2 && resource == "vuvovidori") return report(client, store);
    }
    return HTTPResponse::error("No such route", 404);
}

HTTPResponse APIRoutes::status() const {
    auto host = context_.host();
    // Status needs neither pairing nor a host; with no host, locked is true and vault is null.
    VaultStore* store = host ? host->store() : nullptr;
    Json autofill = Json::object();
    if (host) {
        // The host's autofill settings are passed through as given, or an empty object without
        // them.
        if (auto settings = host->autofillSettings()) autofill = *settings;
    }
    return HTTPResponse::json(Json{{"app", "Palisor"},
                                   {"version", context_.version},
                                   {"locked", store == nullptr},
                                   {"vault", store ? Json(store->name()) : Json(nullptr)},
                                   {"autofill", std::move(autofill)}});
}

HTTPResponse APIRoutes::vaults(const VaultStore& store) const {
    Json list = Json::array();
    // Only vaults visible under the current travel mode are listed, with id and name alone.
    for (const Vault& vault : visibleVaults(store.payload().vaults, store.payload().settings))
        list.push_back(Json{{"id", vault.id}, {"name", vault.name}});
    return HTTPResponse::json(list);
}

HTTPResponse APIRoutes::list(const HTTPRequest& request, const APIClient& client,
                             VaultStore& store) {
    // Null when the key is absent, so an empty value still counts as given.
    auto query = [&](const char* key) -> const std::string* {
        auto it = request.query.find(key);
        return it == request.query.end() ? nullptr : &it->second;
    };
    const std::string* url = query("url");
    const std::string* q = query("q");
    const std::string* category = query("category");

    // The search's matches are read in place: nothing copies the vault.
    std::vector<Item> logins;
    std::vector<const Item*> items;
    // A url search wins over q. Its results are owned by logins, and items points into them, so
    // logins must outlive the loop below.
    if (url) {
        logins = store.loginsForURL(*url);
        for (const Item& item : logins)
            items.push_back(&item);
    } else {
        items = store.matching(q ? *q : "");
    }
    // Written straight as text: a list is asked for at every keystroke.
    std::string summaries = "[";
    // Room for the usual summary, so that the text is seldom copied as it grows.
    summaries.reserve(2 + 320 * std::min(items.size(), maxListed));
    std::size_t kept = 0;
    bool readable = true;
    for (const Item* found : items) {
        const Item& item = *found;
        if (category && rawValue(item.category) != *category) continue;
        // Agents do not get items without agentAccess, and such items are not counted in kept.
        if (client.kind == APIClient::Kind::agent && !item.agentAccess) continue;
        // kept counts every item that passes the filters, even past the limit. The 101st and later
        // are skipped, and after an unwritable item nothing more is appended.
        if (kept++ >= maxListed || !readable) continue;
        // The first written item has kept equal to 1, so it gets no comma before it.
        if (kept > 1) summaries += ',';
        try {
            ItemProjection::appendSummary(summaries, item);
        } catch (const JsonWriter::NotUtf8&) {
            readable = false;  // answered as any body that cannot be written
        }
    }
    summaries += ']';
    // The recorded detail is the url, else the query, else "all".
    context_.record(client.name, "listed items", url ? *url : q ? *q : "all");
    // One item whose text is not UTF-8 turns the whole answer into {} rather than a partial list.
    return HTTPResponse::jsonText(readable ? std::move(summaries) : std::string("{}"));
}

HTTPResponse APIRoutes::read(const std::string& id, const APIClient& client, VaultStore& store) {
    // A missing id gives 404, and an agent without access gets 403, both before the item is
    // touched or recorded.
    const Item* found = ServerContext::find(store, id);
    if (!found) return HTTPResponse::error("Not found", 404);
    if (client.kind == APIClient::Kind::agent && !found->agentAccess)
        return HTTPResponse::error("AI agent access is off for this item. Turn it on in Palisor.",
                                   403);
    std::string itemId = found->id;
    store.touch(itemId);  // saves: `found` may no longer be valid
    // The item is looked up again by its copied id, after touch has saved.
    const Item& item = *store.item(itemId);
    context_.record(client.name, "read item", item.title);
    return HTTPResponse::json(ItemProjection::full(item, context_.clock.now()));
}

HTTPResponse APIRoutes::oneTimeCode(const std::string& id, const APIClient& client,
                                    VaultStore& store) {
    const Item* item = ServerContext::find(store, id);
    if (!item) return HTTPResponse::error("Not found", 404);
    if (client.kind == APIClient::Kind::agent && !item->agentAccess)
        return HTTPResponse::error("AI agent access is off for this item.", 403);
    std::optional<TOTP> totp;
    // An item without a TOTP secret, or with one that TOTP::parse rejects, answers 404.
    if (auto secret = item->totpSecret()) totp = TOTP::parse(*secret);
    if (!totp) return HTTPResponse::error("No one\u2011time password on this item", 404);
    // One reading of the clock serves both the code and its seconds remaining, so the two agree.
    Date now = context_.clock.now();
    context_.record(client.name, "read one\u2011time code", item->title);
    return HTTPResponse::json(
        Json{{"code", totp->code(now)}, {"secondsRemaining", totp->secondsRemaining(now)}});
}

HTTPResponse APIRoutes::create(const HTTPRequest& request, const APIClient& client,
                               VaultStore& store) {
    Json body = jsonBody(request);
    std::optional<Item> item = context_.newLogin(store);
    if (!item) return HTTPResponse::error("No vault", 400);
    ItemProjection::apply(body, *item);
    // A blank title, whether the body left it empty or never set it, is filled by defaultTitle.
    if (item->title.empty()) item->title = ItemProjection::defaultTitle(*item);
    // Only an item saved by an agent starts with agentAccess on. An agent can then read back what
    // it saved, while items saved by other clients stay hidden from agents.
    item->agentAccess = client.kind == APIClient::Kind::agent;
    try {
        // A failing add answers 500 with the exception's message, and nothing is recorded.
        store.add(*item);
    } catch (const std::exception& error) {
        return HTTPResponse::error(error.what(), 500);
    }
    context_.record(client.name, "saved item", item->title);
    context_.vaultDidChange();
    return HTTPResponse::json(ItemProjection::full(*item, context_.clock.now()), 201);
}

HTTPResponse APIRoutes::update(const std::string& id, const HTTPRequest& request,
                               const APIClient& client, VaultStore& store) {
    const Item* found = ServerContext::find(store, id);
    if (!found) return HTTPResponse::error("Not found", 404);
    if (client.kind == APIClient::Kind::agent && !found->agentAccess)
        return HTTPResponse::error("AI agent access is off for this item.", 403);
    // A copy is edited, so the store sees the change only through update.
    Item item = *found;
    ItemProjection::apply(jsonBody(request), item);
    try {
        store.update(item, true);
    } catch (const std::exception& error) {
        return HTTPResponse::error(error.what(), 500);
    }
    // The answer is the item as saved: the store sets its updatedAt.
    if (const Item* saved = store.item(item.id)) item = *saved;
    context_.record(client.name, "updated item", item.title);
    context_.vaultDidChange();
    return HTTPResponse::json(ItemProjection::full(item, context_.clock.now()));
}

HTTPResponse APIRoutes::report(const APIClient& client, const VaultStore& store) const {
    // Reuse is counted among the reported items alone: a "reused" finding
    // about a hidden item would name it, and hand an agent that knows one of
    // the passwords the other.
    std::vector<Item> items = store.activeItems();
    if (client.kind == APIClient::Kind::agent)
        std::erase_if(items, [](const Item& item) { return !item.agentAccess; });
    // The offline report gets the already filtered list, so its score also covers only the items
    // the client may see.
    VuvovidoriReport report = Vuvovidori::offlineReport(items, context_.clock);
    Json findings = Json::array();
    for (const auto& finding : report.findings) {
        // Titles come from the store; a finding whose item is not found gets an empty title.
        const Item* item = store.item(finding.itemId);
        findings.push_back(Json{{"kind", rawValue(finding.kind)},
                                {"itemId", finding.itemId},
                                {"detail", finding.detail},
                                {"title", item ? item->title : std::string()}});
    }
    return HTTPResponse::json(Json{{"score", report.score}, {"findings", std::move(findings)}});
}
