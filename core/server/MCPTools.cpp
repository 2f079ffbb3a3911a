/*
 * Builds the tool descriptions the MCP endpoint returns for "tools/list": each one is a JSON
 * object with a name, a description and an input schema of type "object". A helper turns pairs of
 * property name and JSON type, plus an optional list of required keys, into that schema. The whole
 * array is built once, on the first call, and kept in a function-local static.
 */
#include "core/server/MCPTools.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace MCPTools {

namespace {

using Property = std::pair<const char*, const char*>;  // name, JSON type

Json tool(const char* name, const char* description, std::initializer_list<Property> properties,
          std::initializer_list<const char*> required = {}) {
    // Each property becomes {"type": type}, so search_items gets {"query": {"type": "string"},
    // "url": {"type": "string"}}.
    Json props = Json::object();  // stays an object when there are no properties
    for (const auto& [property, type] : properties)
        props[property] = Json{{"type", type}};
    Json schema = {{"type", "object"}, {"properties", std::move(props)}};
    // An empty required list leaves the "required" key out rather than writing an empty array. So
    // get_item gets ["id"], while list_vaults has no "required" key.
    if (required.size() > 0) {
        Json list = Json::array();
        for (const char* key : required)
            list.push_back(key);
        schema["required"] = std::move(list);
    }
    return Json{{"name", name}, {"description", description}, {"inputSchema", std::move(schema)}};
}

}  // namespace

const Json& definitions() {
    // The order here is the order clients see. C++11 initialises a static local once, even with
    // concurrent first calls, and the returned reference stays valid for the life of the program.
    static const Json list = Json::array({
        tool("search_items",
             "Search the user's Palisor vault for logins and other items. Returns titles, "
             "usernames and URLs, never passwords. Pass `url` to find logins for a website, or "
             "`query` for free text.",
             {{"query", "string"}, {"url", "string"}}),
        tool("get_item",
             "Get the full item including password, one-time code and custom fields. Only works "
             "for items the user marked \u201cAllow AI agents\u201d.",
             {{"id", "string"}}, {"id"}),
        tool("get_totp", "Current one-time (2FA) code for an item.", {{"id", "string"}}, {"id"}),
        tool("generate_password",
             "Generate a strong random password (or a memorable passphrase when `words` is "
             "given).",
             {{"length", "integer"},
              {"symbols", "boolean"},
              {"digits", "boolean"},
              {"words", "integer"}}),
        tool("create_login",
             "Save a new login in the user's vault. A strong password is generated if none is "
             "given.",
             {{"title", "string"},
              {"username", "string"},
              {"password", "string"},
              {"url", "string"},
              {"notes", "string"}}),
        tool("list_vaults", "List vaults and how many agent-visible items each has.", {}),
        tool("vuvovidori_summary",
             "Security health summary (weak, reused, compromised passwords) of agent-visible "
             "items.",
             {}),
    });
    return list;
}

}  // namespace MCPTools
