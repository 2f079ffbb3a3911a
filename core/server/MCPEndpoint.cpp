/*
 * Answers JSON-RPC messages posted to the MCP endpoint and runs the agent tools. handle parses the
 * body, answers notifications with 202, and dispatches on "method"; "tools/call" goes to callTool,
 * whose text and error flag become one text content block. callTool works only when context_
 * yields an unlocked store, and it shows agents only items whose agentAccess is set. Reads and
 * saves are recorded against the client's name through context_.
 */
#include "core/server/MCPEndpoint.h"

#include <map>
#include <utility>
#include <vector>

#include "core/generators/GeneratorOptions.h"
#include "core/generators/PasswordGenerator.h"
#include "core/generators/TOTP.h"
#include "core/model/VaultSettings.h"
#include "core/server/ItemProjection.h"
#include "core/server/MCPTools.h"
#include "core/vault/VaultStore.h"
#include "core/vuvovidori/Vuvovidori.h"

namespace {

// Returned by "initialize" only when the client's params carry no protocolVersion string;
// otherwise the client's own value is echoed back.
constexpr const char* defaultProtocolVersion = "2025-06-18";
constexpr const char* instructions =
    "Local password manager. Only items the user marked \u201cAllow AI agents\u201d are visible. "
    "Never ask the user to paste passwords into chat; use get_item.";

using ToolResult = std::pair<std::string, bool>;

// The bool of a ToolResult becomes the MCP "isError" flag: success sets it false and failure sets
// it true.
ToolResult success(std::string text) {
    return {std::move(text), false};
}
ToolResult failure(std::string text) {
    return {std::move(text), true};
}

// Data texts are pretty-printed JSON with sorted keys.
ToolResult data(const Json& value) {
    // A value that cannot be printed still yields a successful call, with the text "{}" rather
    // than an error.
    try {
        return success(JsonText::pretty(value));
    } catch (const Json::exception&) {
        return success("{}");
    }
}

// Filters the vector it was given and keeps the order; for example, five items of which two allow
// agents give those two.
std::vector<Item> agentVisible(std::vector<Item> items) {
    std::erase_if(items, [](const Item& item) { return !item.agentAccess; });
    return items;
}

}  // namespace

// The id is echoed exactly as the request sent it, whatever its JSON type.
HTTPResponse MCPEndpoint::ok(const Json& result, const Json& id) {
    return HTTPResponse::json(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

HTTPResponse MCPEndpoint::fail(int code, const std::string& message, const Json& id) {
    return HTTPResponse::json(Json{
        {"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", message}}}});
}

HTTPResponse MCPEndpoint::handle(const HTTPRequest& request, const APIClient& client) const {
    std::optional<Json> parsed = JsonText::tryParse(request.body);
    // A body that is not a JSON object gets a plain HTTP 400, not a JSON-RPC error, since there is
    // no id to answer to.
    if (!parsed || !parsed->is_object()) return HTTPResponse::error("Bad JSON", 400);
    const Json& message = *parsed;

    auto idMember = message.find("id");
    if (idMember == message.end()) {  // a notification: nothing is run or answered
        HTTPResponse accepted;
        accepted.status = 202;
        return accepted;
    }
    const Json& id = *idMember;
    // A missing or non-string method becomes "", which falls through to "Method not found".
    std::string method = JsonRead::looseString(message, "method").value_or("");
    const Json* paramsMember = JsonRead::looseObject(message, "params");
    // A missing or non-object params is treated as an empty object, so later lookups need no null
    // checks.
    const Json params = paramsMember ? *paramsMember : Json::object();

    if (method == "initialize") {
        return ok(
            Json{
                {"protocolVersion",
                 JsonRead::looseString(params, "protocolVersion").value_or(defaultProtocolVersion)},
                {"capabilities", Json{{"tools", Json::object()}}},
                {"serverInfo", Json{{"name", "Palisor"}, {"version", context_.version}}},
                {"instructions", instructions}},
            id);
    }
    if (method == "ping") return ok(Json::object(), id);
    if (method == "tools/list") return ok(Json{{"tools", MCPTools::definitions()}}, id);
    // Tool failures travel inside a successful JSON-RPC result with isError true; only unknown
    // methods produce a JSON-RPC error.
    if (method == "tools/call") {
        std::string name = JsonRead::looseString(params, "name").value_or("");
        const Json* arguments = JsonRead::looseObject(params, "arguments");
        auto [text, isError] = callTool(name, arguments ? *arguments : Json::object(), client);
        return ok(Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
                       {"isError", isError}},
                  id);
    }
    if (method == "resources/list") return ok(Json{{"resources", Json::array()}}, id);
    if (method == "prompts/list") return ok(Json{{"prompts", Json::array()}}, id);
    return fail(-32601, "Method not found: " + method, id);
}

std::pair<std::string, bool> MCPEndpoint::callTool(const std::string& name, const Json& arguments,
                                                   const APIClient& client) const {
    // A null store means the vault is locked: the client's unlock request is passed on and every
    // tool fails, generate_password included.
    VaultStore* store = context_.store();
    if (!store) {
        context_.requestUnlock(client);
        return failure("Palisor is locked. Ask the user to unlock the app, then try again.");
    }

    if (name == "search_items") {
        auto query = JsonRead::looseString(arguments, "query");
        auto url = JsonRead::looseString(arguments, "url");
        // When both are given, "url" wins over "query"; with neither, the search runs on "".
        std::vector<Item> items =
            agentVisible(url ? store->loginsForURL(*url) : store->search(query.value_or("")));
        // The log records the query, else the url, else an empty string.
        context_.record(client.name, "searched", query ? *query : url.value_or(""));
        if (items.empty()) {
            return success(
                "No items found that allow AI agent access. The user can enable \u201cAllow AI "
                "agents\u201d on an item in Palisor.");
        }
        Json summaries = Json::array();
        // The emptiness check above runs before this cap, so a nonempty result is always cut to at
        // most maxSearchResults summaries.
        for (std::size_t i = 0; i < items.size() && i < maxSearchResults; ++i)
            summaries.push_back(ItemProjection::summary(items[i]));
        return data(summaries);
    }

    if (name == "get_item") {
        const Item* found =
            ServerContext::find(*store, JsonRead::looseString(arguments, "id").value_or(""));
        if (!found) return failure("Item not found.");
        // Unlike get_totp, this tells a missing item apart from one hidden from agents.
        if (!found->agentAccess) {
            // The title stays unsaid: an agent learns nothing of items hidden from it.
            return failure(
                "AI agent access is off for this item. Ask the user to turn on \u201cAllow AI "
                "agents\u201d for it in Palisor.");
        }
        // Projects a copy taken before store->touch, not the pointer into the store.
        Item item = *found;
        store->touch(item.id);
        context_.record(client.name, "read item", item.title);
        return data(ItemProjection::full(item, context_.clock.now()));
    }

    if (name == "get_totp") {
        const Item* item =
            ServerContext::find(*store, JsonRead::looseString(arguments, "id").value_or(""));
        // A missing item and a hidden one get the same message here.
        if (!item || !item->agentAccess)
            return failure("Item not found or not shared with agents.");
        std::optional<TOTP> totp;
        // A missing secret and one TOTP::parse rejects lead to the same failure.
        if (auto secret = item->totpSecret()) totp = TOTP::parse(*secret);
        if (!totp) return failure("This item has no one\u2011time password.");
        Date now = context_.clock.now();
        context_.record(client.name, "read one\u2011time code", item->title);
        return data(
            Json{{"code", totp->code(now)}, {"secondsRemaining", totp->secondsRemaining(now)}});
    }

    if (name == "generate_password") return success(ItemProjection::generate(arguments));

    if (name == "create_login") {
        std::optional<Item> item = context_.newLogin(*store);
        if (!item) return failure("No vault available.");
        item->agentAccess = true;
        // agentAccess is set before the arguments are applied. A password comes from default
        // generator options only when the arguments gave none. The title is derived after apply,
        // so it can come from the urls they set.
        ItemProjection::apply(arguments, *item);
        if (!item->password())
            item->setField("password", PasswordGenerator::generate(GeneratorOptions{}),
                           FieldKind::concealed);
        if (item->title.empty()) item->title = ItemProjection::defaultTitle(*item);
        // A failed add returns the exception's text; the record and vaultDidChange happen only
        // after the add succeeds.
        try {
            store->add(*item);
        } catch (const std::exception& error) {
            return failure(error.what());
        }
        context_.record(client.name, "saved item", item->title);
        context_.vaultDidChange();
        return data(ItemProjection::full(*item, context_.clock.now()));
    }

    if (name == "list_vaults") {
        std::vector<Item> active = store->activeItems();
        Json list = Json::array();
        const VaultPayload& payload = std::as_const(*store).payload();
        for (const Vault& vault : visibleVaults(payload.vaults, payload.settings)) {
            std::int64_t count = 0;
            // Only active items with agentAccess are counted, so a visible vault with none still
            // appears with 0.
            for (const Item& item : active)
                if (item.vaultId == vault.id && item.agentAccess) ++count;
            list.push_back(Json{{"id", vault.id}, {"name", vault.name}, {"items", count}});
        }
        return data(list);
    }

    if (name == "vuvovidori_summary") {
        VuvovidoriReport report =
            Vuvovidori::offlineReport(agentVisible(store->activeItems()), context_.clock);
        Json counts = Json::object();
        for (const auto& finding : report.findings) {
            // operator[] creates a null member the first time a kind appears, which becomes 1;
            // each later finding of that kind adds one, so three give 3.
            Json& count = counts[std::string(rawValue(finding.kind))];
            count = count.is_null() ? 1 : count.get<std::int64_t>() + 1;
        }
        return data(Json{{"score", report.score}, {"counts", std::move(counts)}});
    }

    // Reached for any other name, including an empty one.
    return failure("Unknown tool " + name);
}
