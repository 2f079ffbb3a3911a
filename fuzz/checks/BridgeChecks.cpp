// psr's side of the local API: the lines `psr mcp` reads and writes, and the
// HTTP replies it reads from the app.
#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "cli/HttpClient.h"
#include "cli/McpBridge.h"
#include "core/common/AsciiText.h"
#include "core/common/Utf8.h"
#include "fuzz/checks/FuzzChecks.h"

namespace FuzzChecks {

namespace {

bool isObjectText(std::string_view text) {
    std::optional<Json> json = JsonText::tryParse(text);
    return json && json->is_object();
}

void requireForwarded(std::string_view line, const std::optional<McpBridge::Message>& message) {
    std::string_view text = line;
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
        if (text.ends_with('\r')) text.remove_suffix(1);
    }
    // A line that is a JSON object in UTF-8 goes to the app as it is, unless
    // it nests too deep to be handled safely.
    if (Utf8::isValid(text) && isObjectText(text) && JsonText::depth(text) <= JsonText::maxDepth)
        require(message && message->text == text, "bridge: a JSON object line was not forwarded");
    if (!message) return;
    require(Utf8::isValid(message->text), "bridge: forwarded text is not UTF-8");
    std::optional<Json> json = JsonText::tryParse(message->text);
    require(json && json->is_object(), "bridge: forwarded text is not a JSON object");
    require(*json == message->json, "bridge: forwarded text is not the message");
    require(JsonText::depth(message->text) <= JsonText::maxDepth,
            "bridge: forwarded text nests too deep");
}

void requireReply(const Json& message, const HttpClient::Result& answer) {
    std::optional<std::string> line = McpBridge::replyLine(message, answer);
    require(line.has_value() == message.contains("id"),
            line ? "bridge: a notification was answered" : "bridge: a request was not answered");
    if (!line) return;
    require(line->find_first_of("\r\n") == std::string::npos, "bridge: a reply spans lines");
    require(Utf8::isValid(*line), "bridge: a reply is not UTF-8");

    // A 200 reply in UTF-8 is carried, byte for byte unless it spans lines,
    // and then as the same JSON when it is JSON; anything else gets the
    // bridge's own reply to the request's id.
    if (answer.error.empty() && answer.status == 200 && !answer.body.empty() &&
        Utf8::isValid(answer.body)) {
        if (answer.body.find_first_of("\r\n") == std::string::npos)
            require(*line == answer.body, "bridge: the app's reply was not copied as it came");
        if (std::optional<Json> appReply = JsonText::tryParse(answer.body))
            require(JsonText::tryParse(*line) == appReply,
                    "bridge: the app's reply was not carried");
        return;
    }
    std::optional<Json> reply = JsonText::tryParse(*line);
    require(reply && reply->is_object(), "bridge: an error reply is not a JSON object");
    require(reply->value("jsonrpc", Json()) == "2.0", "bridge: an error reply without jsonrpc 2.0");
    const Json* error = reply->contains("error") ? &reply->at("error") : nullptr;
    require(error && error->is_object() && error->value("code", Json()) == -32000 &&
                error->contains("message") && error->at("message").is_string(),
            "bridge: no error reply for an unusable answer");
    require(reply->contains("id") && reply->at("id") == message.at("id"),
            "bridge: an error reply without the request's id");
}

// The Content-Length that a reply's head declares, read on its own terms:
// nullopt without the header, -1 for a value that is not a decimal number.
std::optional<long long> declaredLength(std::string_view head) {
    std::optional<long long> declared;
    std::size_t start = head.find("\r\n");
    while (start != std::string_view::npos) {
        start += 2;
        std::size_t end = head.find("\r\n", start);
        std::string_view line = head.substr(start, end - start);
        start = end;
        if (!AsciiText::startsWithIgnoringCase(line, "content-length:")) continue;
        std::string_view value = AsciiText::trimSpacesAndTabs(line.substr(15));
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
            return -1;
        // Leading zeros count for nothing; more digits than fit here are a
        // length that no input of a fuzzing run reaches.
        value.remove_prefix(std::min(value.find_first_not_of('0'), value.size() - 1));
        long long length = value.size() > 18 ? LLONG_MAX : std::stoll(std::string(value));
        if (declared && *declared != length) return -1;
        declared = length;
    }
    return declared;
}

bool sameResult(const HttpClient::Result& a, const HttpClient::Result& b) {
    return a.error == b.error && a.status == b.status && a.body == b.body;
}

}  // namespace

void mcpBridge(std::string_view input) {
    std::size_t nul = input.find('\0');
    std::string_view lines = input.substr(0, nul);
    std::string body(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));
    // The app's reply, a failed exchange and the refusals the bridge words itself.
    const std::array<HttpClient::Result, 4> answers = {
        HttpClient::Result{"", 200, body}, HttpClient::Result{"", 401, body},
        HttpClient::Result{"", 500, body}, HttpClient::Result{"Connection refused", 0, ""}};

    while (!lines.empty()) {
        // A line as getline reads it: up to and with its "\n".
        std::string_view line = lines.substr(0, std::min(lines.find('\n'), lines.size() - 1) + 1);
        lines.remove_prefix(line.size());
        std::optional<McpBridge::Message> message = McpBridge::readMessage(line);
        requireForwarded(line, message);
        if (!message) continue;
        for (const HttpClient::Result& answer : answers)
            requireReply(message->json, answer);
    }
}

void httpReply(std::string_view input) {
    HttpClient::Result result = HttpClient::parseReply(input);
    bool complete = HttpClient::replyComplete(input);
    std::size_t headEnd = input.find("\r\n\r\n");
    if (!result.error.empty()) {
        require(result.status == 0 && result.body.empty(), "reply: a failure with a reply");
    } else {
        require(result.status >= 100 && result.status <= 599, "reply: status out of range");
        require(headEnd != std::string_view::npos, "reply: a reply without the end of its head");
        std::string_view rest = input.substr(headEnd + 4);
        require(rest.starts_with(result.body), "reply: the body is not what follows the head");
        std::optional<long long> declared = declaredLength(input.substr(0, headEnd));
        require(declared != -1, "reply: a reply with an unreadable Content-Length");
        if (declared) {
            require(result.body.size() == std::size_t(*declared), "reply: Content-Length ignored");
            require(complete, "reply: all of its Content-Length arrived but it is not complete");
        } else {
            require(result.body.size() == rest.size(), "reply: body cut without Content-Length");
        }
    }

    // Reading stops once the reply is settled: bytes after that change nothing.
    std::vector<std::size_t> cuts = {input.size() / 2, input.size() - (input.empty() ? 0 : 1)};
    if (headEnd != std::string_view::npos) cuts.push_back(headEnd + 4 + result.body.size());
    for (std::size_t cut : cuts) {
        std::string_view prefix = input.substr(0, cut);
        if (!HttpClient::replyComplete(prefix)) continue;
        require(complete, "reply: more bytes unsettled a settled reply");
        require(sameResult(HttpClient::parseReply(prefix), result),
                "reply: more bytes changed a settled reply");
    }
}

}  // namespace FuzzChecks
