/*
 * Maps the first word to one command handler and turns every way a command can end into an exit
 * status. Handlers print through the session's gathered lines and report problems through
 * Output::fail, whose Output::Failure run catches; the MCP handler instead throws WriteError
 * carrying an errno. run flushes the gathered output before writing any failure line, so a message
 * follows what the command printed, and output that cannot be written outranks the command's own
 * failure.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli/ApiClient.h"
#include "cli/ChildProcess.h"
#include "cli/ItemLookup.h"
#include "cli/MachineName.h"
#include "cli/McpBridge.h"
#include "cli/Output.h"
#include "cli/PercentEncoding.h"
#include "cli/Text.h"
#include "cli/TokenFile.h"
#include "core/common/DisplayText.h"
#include "core/common/Utf8.h"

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

// Standard output could not be written; `error` is the errno.
struct WriteError {
    int error;
};

// args[0] is the pairing code, and --name may appear anywhere after it; without it the name is
// built from the machine name or a fixed fallback. The reply must be an object whose token is a
// string before TokenFile::store saves it.
int pair(Session& session, const Args& args) {
    if (args.empty()) Output::fail("Usage: psr pair <code>");
    std::string name;
    if (auto given = optionValue(args, "--name")) {
        name = *given;
    } else {
        name = "psr CLI on " + MachineName::current().value_or("Mac");
    }
    Json body{{"code", args[0]}, {"name", name}, {"kind", "cli"}};
    Json reply = ApiClient::expectOk(
        ApiClient::request(session, "POST", "/v1/pair", &body, false), [](const Json& j) {
            return j.is_object() && j.contains("token") && j["token"].is_string();
        });
    TokenFile::store(session, reply["token"].get<std::string>());
    session.line("Paired. Token saved to " + TokenFile::path(session));
    return 0;
}

int status(Session& session) {
    ApiClient::Reply reply = ApiClient::request(session, "GET", "/v1/status", nullptr, false);
    // The app's JSON escapes control characters; anything else that answers
    // may not.
    session.line(Utf8::isValid(reply.data) ? DisplayText::escaped(reply.data) : "");
    return 0;
}

int list(Session& session, const Args& args) {
    std::string query;
    // The remaining words are joined with single spaces, so `psr list git hub` searches for "git
    // hub"; with no words no q parameter is sent at all.
    for (std::size_t i = 0; i < args.size(); ++i)
        query += (i ? " " : "") + args[i];
    std::string path = "/v1/items";
    if (!query.empty()) path += "?q=" + PercentEncoding::encodeQuery(query);
    Json items = ApiClient::expectOk(ApiClient::request(session, "GET", path, nullptr, true),
                                     ApiClient::isArrayOfObjects);
    // Escaping comes before fitting, so the 28-unit title column is measured on the escaped text;
    // ids go through textOf, so a non-string id still prints.
    for (const Json& item : items) {
        // Titles and user names are shown escaped: any paired client can store
        // terminal control sequences in them.
        session.line(
            DisplayText::escaped(ItemLookup::textOf(item, "id")) + "  " +
            Text::fitToUtf16Width(DisplayText::escaped(ItemLookup::stringOf(item, "title")), 28) +
            "  " + DisplayText::escaped(ItemLookup::stringOf(item, "username")));
    }
    return 0;
}

int get(Session& session, const Args& args) {
    if (args.empty()) Output::fail("Usage: psr get <item> [field]");
    Json item = ItemLookup::findItem(session, args[0]);
    // With only an item given, the field is password; a field the item lacks, or whose value is
    // not text, ends in "Field not found."
    auto value = ItemLookup::field(item, args.size() > 1 ? args[1] : "password");
    if (!value) Output::fail("Field not found.");
    session.line(*value);
    return 0;
}

int totp(Session& session, const Args& args) {
    if (args.empty()) Output::fail("Usage: psr totp <item>");
    Json item = ItemLookup::findItem(session, args[0]);
    std::string path = "/v1/items/" + ItemLookup::stringOf(item, "id") + "/totp";
    Json code = ApiClient::expectOk(ApiClient::request(session, "GET", path, nullptr, true),
                                    ApiClient::isObject);
    session.line(ItemLookup::textOf(code, "code"));
    return 0;
}

int generate(Session& session, const Args& args) {
    Json body = Json::object();
    // Each option is sent only when present, and a value parseInteger rejects falls back: `--words
    // x` sends 4 and `--length 2.5` sends 20.
    if (auto words = optionValue(args, "--words")) body["words"] = parseInteger(*words).value_or(4);
    if (auto length = optionValue(args, "--length"))
        body["length"] = parseInteger(*length).value_or(20);
    if (std::find(args.begin(), args.end(), "--no-symbols") != args.end()) body["symbols"] = false;
    ApiClient::Reply reply = ApiClient::request(session, "POST", "/v1/generate", &body, true);
    // A body that is not a JSON object prints an empty line, and the command still returns 0.
    auto json = JsonText::tryParse(reply.data);
    session.line(json && json->is_object() ? ItemLookup::textOf(*json, "password") : "");
    return 0;
}

int read(Session& session, const Args& args) {
    if (args.empty()) Output::fail("Usage: psr read \"psr://Item/field\"");
    session.line(ItemLookup::resolve(session, args[0]));
    return 0;
}

int runChild(Session& session, const Args& args) {
    // Everything before the first "--" is ignored, and at least one word must follow it: `psr run
    // -- ./deploy --prod` runs ./deploy with --prod, while `psr run --` gets the usage line.
    auto dashes = std::find(args.begin(), args.end(), "--");
    if (dashes == args.end() || dashes + 1 == args.end())
        Output::fail("Usage: psr run -- <command> [args]");
    return ChildProcess::run(session, Args(dashes + 1, args.end()));
}

int mcp(Session& session) {
    // McpBridge::run reports an unwritable stream as a non-zero errno; throwing WriteError sends
    // it down the same path in run as any other output failure.
    if (int error = McpBridge::run(session)) throw WriteError{error};
    return 0;
}

}  // namespace

std::optional<std::string> optionValue(const Args& args, const std::string& option) {
    // Only the first occurrence counts; an option given as the last argument has no value, so `psr
    // pair CODE --name` uses the default name.
    auto found = std::find(args.begin(), args.end(), option);
    if (found == args.end() || found + 1 == args.end()) return std::nullopt;
    return *(found + 1);
}

std::optional<long long> parseInteger(const std::string& text) {
    std::string_view digits = text;
    // from_chars takes a leading '-' but not '+', so one '+' is stripped first; the check below
    // then rejects "+-3", which would otherwise parse as -3.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.starts_with('-') && text.starts_with('+')) return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The digits must fill the whole text: "12abc", "" and a lone "+" give nullopt, as does a
    // value beyond long long, which from_chars reports as an error.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

namespace {

int dispatch(Session& session, const std::vector<std::string>& words) {
    std::string command = words.empty() ? "help" : words[0];
    Args args = words.empty() ? Args{} : Args(words.begin() + 1, words.end());
    if (command == "pair") return pair(session, args);
    if (command == "status") return status(session);
    if (command == "list") return list(session, args);
    if (command == "get") return get(session, args);
    if (command == "totp") return totp(session, args);
    if (command == "generate") return generate(session, args);
    if (command == "read") return read(session, args);
    if (command == "run") return runChild(session, args);
    if (command == "mcp") return mcp(session);
    session.line(usage);
    return 0;
}

// The status for output that could not be written. A reader that went away
// (a closed pipe) is no error to report, as with other command-line tools;
// anything else is.
int outputFailed(const Session& session, int error) {
    if (error != EPIPE)
        session.error(std::string("Could not write to standard output (") + std::strerror(error) +
                      ").");
    return 1;
}

}  // namespace

int run(Session& session, const std::vector<std::string>& words) {
    int status = 0;
    std::optional<std::string> failure;
    try {
        status = dispatch(session, words);
    } catch (const WriteError& e) {
        session.flush();
        return outputFailed(session, e.error);
    } catch (const Output::Failure& e) {
        failure = e.what();
    } catch (const std::exception&) {
        // Library text (JSON, allocation) means nothing to the user.
        failure = "psr stopped on an unexpected error.";
    }
    // A flush that fails here wins over a command failure: its errno is reported and the failure
    // text is dropped.
    if (int error = session.flush()) return outputFailed(session, error);
    if (failure) {
        session.error(*failure);
        return 1;
    }
    return status;
}

}  // namespace Commands
