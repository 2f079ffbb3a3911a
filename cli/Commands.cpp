#include "cli/Commands.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "cli/ApiClient.h"
#include "cli/ChildProcess.h"
#include "cli/ItemLookup.h"
#include "cli/MachineName.h"
#include "cli/McpBridge.h"
#include "cli/Output.h"
#include "cli/PercentEncoding.h"
#include "cli/Text.h"
#include "cli/TokenFile.h"

namespace Commands {

namespace {

constexpr std::string_view usage =
    "psr — Palisor command line\n"
    "\n"
    "  psr pair <code> [--name NAME]      pair with the app (code in Settings → Browser & "
    "Agents)\n"
    "  psr status                         app running / locked?\n"
    "  psr list [query]                   list items (no secrets)\n"
    "  psr get <item> [field]             print a field (default: password)\n"
    "  psr totp <item>                    current one-time code\n"
    "  psr generate [--words N] [--length N] [--no-symbols]\n"
    "  psr read \"psr://Item/field\"        resolve a secret reference\n"
    "  psr run -- <cmd…>                  run with psr:// env vars resolved, e.g. "
    "API_KEY=psr://Stripe/credential psr run -- ./deploy\n"
    "  psr mcp                            MCP server (stdio) for Claude Desktop, ChatGPT, "
    "Cursor";

using Args = std::vector<std::string>;

int pair(const Args& args) {
    if (args.empty()) Output::fail("Usage: psr pair <code>");
    std::string name;
    if (auto given = optionValue(args, "--name")) {
        name = *given;
    } else {
        name = "psr CLI on " + MachineName::current().value_or("Mac");
    }
    Json body{{"code", args[0]}, {"name", name}, {"kind", "cli"}};
    Json reply = ApiClient::expectOk(
        ApiClient::request("POST", "/v1/pair", &body, false), [](const Json& j) {
            return j.is_object() && j.contains("token") && j["token"].is_string();
        });
    TokenFile::store(reply["token"].get<std::string>());
    Output::line("Paired. Token saved to " + TokenFile::path());
    return 0;
}

int status() {
    ApiClient::Reply reply = ApiClient::request("GET", "/v1/status", nullptr, false);
    Output::line(Text::isValidUtf8(reply.data) ? reply.data : "");
    return 0;
}

int list(const Args& args) {
    std::string query;
    for (std::size_t i = 0; i < args.size(); ++i)
        query += (i ? " " : "") + args[i];
    std::string path = "/v1/items";
    if (!query.empty()) path += "?q=" + PercentEncoding::encodeQuery(query);
    Json items = ApiClient::expectOk(ApiClient::request("GET", path, nullptr, true),
                                     ApiClient::isArrayOfObjects);
    for (const Json& item : items) {
        Output::line(ItemLookup::textOf(item, "id") + "  " +
                     Text::fitToUtf16Width(ItemLookup::stringOf(item, "title"), 28) + "  " +
                     ItemLookup::stringOf(item, "username"));
    }
    return 0;
}

int get(const Args& args) {
    if (args.empty()) Output::fail("Usage: psr get <item> [field]");
    Json item = ItemLookup::findItem(args[0]);
    auto value = ItemLookup::field(item, args.size() > 1 ? args[1] : "password");
    if (!value) Output::fail("Field not found.");
    Output::line(*value);
    return 0;
}

int totp(const Args& args) {
    if (args.empty()) Output::fail("Usage: psr totp <item>");
    Json item = ItemLookup::findItem(args[0]);
    std::string path = "/v1/items/" + ItemLookup::stringOf(item, "id") + "/totp";
    Json code =
        ApiClient::expectOk(ApiClient::request("GET", path, nullptr, true), ApiClient::isObject);
    Output::line(ItemLookup::textOf(code, "code"));
    return 0;
}

int generate(const Args& args) {
    Json body = Json::object();
    if (auto words = optionValue(args, "--words")) body["words"] = parseInteger(*words).value_or(4);
    if (auto length = optionValue(args, "--length"))
        body["length"] = parseInteger(*length).value_or(20);
    if (std::find(args.begin(), args.end(), "--no-symbols") != args.end()) body["symbols"] = false;
    ApiClient::Reply reply = ApiClient::request("POST", "/v1/generate", &body, true);
    auto json = JsonText::tryParse(reply.data);
    Output::line(json && json->is_object() ? ItemLookup::textOf(*json, "password") : "");
    return 0;
}

int read(const Args& args) {
    if (args.empty()) Output::fail("Usage: psr read \"psr://Item/field\"");
    Output::line(ItemLookup::resolve(args[0]));
    return 0;
}

int runChild(const Args& args) {
    auto dashes = std::find(args.begin(), args.end(), "--");
    if (dashes == args.end() || dashes + 1 == args.end())
        Output::fail("Usage: psr run -- <command> [args]");
    return ChildProcess::run(Args(dashes + 1, args.end()));
}

int mcp() {
    // Every reply must reach the client at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    McpBridge::run(stdin, stdout);
    return 0;
}

}  // namespace

std::optional<std::string> optionValue(const Args& args, const std::string& option) {
    auto found = std::find(args.begin(), args.end(), option);
    if (found == args.end() || found + 1 == args.end()) return std::nullopt;
    return *(found + 1);
}

std::optional<long long> parseInteger(const std::string& text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.starts_with('-') && text.starts_with('+')) return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

int run(const std::vector<std::string>& words) {
    std::string command = words.empty() ? "help" : words[0];
    Args args = words.empty() ? Args{} : Args(words.begin() + 1, words.end());
    if (command == "pair") return pair(args);
    if (command == "status") return status();
    if (command == "list") return list(args);
    if (command == "get") return get(args);
    if (command == "totp") return totp(args);
    if (command == "generate") return generate(args);
    if (command == "read") return read(args);
    if (command == "run") return runChild(args);
    if (command == "mcp") return mcp();
    Output::line(usage);
    return 0;
}

}  // namespace Commands
