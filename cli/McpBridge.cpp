#include "cli/McpBridge.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/ApiClient.h"
#include "cli/Output.h"
#include "cli/TokenFile.h"
#include "core/common/AsciiText.h"
#include "core/common/Utf8.h"

namespace McpBridge {

namespace {

bool isBlank(std::string_view line) {
    return AsciiText::trimSpacesAndTabs(line).empty();
}

// The line, written at once: the client waits for it.
int writeLine(Session& session, std::string_view line) {
    session.line(line);
    return session.flush();
}

}  // namespace

Json errorReply(const Json& id, int status, std::string_view body) {
    std::string message;
    if (status == 0)
        message = "Palisor app is not running. Ask the user to open it.";
    else if (status == 401)
        message = "The psr CLI is not paired. Ask the user to run `psr pair <code>`.";
    else
        message = "Palisor error " + std::to_string(status) + ": " + ApiClient::errorText(body);
    return Json{
        {"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", message}}}};
}

std::optional<Message> readMessage(std::string_view line) {
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    if (isBlank(line)) return std::nullopt;
    // Bytes that are not UTF-8 read as U+FFFD, as text decoding would.
    std::string text = Utf8::isValid(line) ? std::string(line) : Utf8::encode(Utf8::decode(line));
    // Too deep a message is dropped here: the error reply would copy its id.
    std::optional<Json> json = JsonText::tryParse(text);
    if (!json || !json->is_object()) return std::nullopt;
    return Message{std::move(text), std::move(*json)};
}

std::optional<std::string> replyLine(const Json& message, const HttpClient::Result& result) {
    auto id = message.find("id");
    if (id == message.end()) return std::nullopt;
    int status = result.error.empty() ? result.status : 0;
    if (status != 200 || result.body.empty() || !Utf8::isValid(result.body))
        return JsonText::compact(errorReply(*id, status, result.body));
    // Left in, a raw line break would end the line before the reply does;
    // in JSON text it can only be white space between tokens.
    std::string line = result.body;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return line;
}

int run(Session& session) {
    // The session's descriptor stays open: the stream reads a copy of it.
    int copy = ::dup(session.inputFd());
    std::FILE* input = copy < 0 ? nullptr : ::fdopen(copy, "r");
    if (!input) {
        if (copy >= 0) ::close(copy);
        return 0;
    }
    char* buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    int error = 0;
    while (error == 0 && (length = getline(&buffer, &capacity, input)) >= 0) {
        std::optional<Message> message = readMessage(std::string_view(buffer, std::size_t(length)));
        if (!message) continue;
        // Without a token the request still goes: the app's 401 becomes the
        // not-paired reply, and pairing meanwhile takes effect at once.
        std::optional<std::string> token = TokenFile::read(session);
        std::optional<std::string> line;
        try {
            HttpClient::Result result = ApiClient::send(
                session, "POST", "/mcp", std::move(message->text), token.value_or(""));
            line = replyLine(message->json, result);
        } catch (const Output::Failure& e) {
            // Nothing was sent; the client hears why.
            if (auto id = message->json.find("id"); id != message->json.end())
                line =
                    JsonText::compact(Json{{"jsonrpc", "2.0"},
                                           {"id", *id},
                                           {"error", {{"code", -32000}, {"message", e.what()}}}});
        }
        if (line) error = writeLine(session, *line);
    }
    std::free(buffer);
    std::fclose(input);
    return error;
}

}  // namespace McpBridge
