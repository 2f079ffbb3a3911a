#include "cli/ApiClient.h"

#include <algorithm>

#include "cli/ListenerOwner.h"
#include "cli/Output.h"
#include "cli/TokenFile.h"
#include "core/common/DisplayText.h"
#include "core/common/Utf8.h"

namespace ApiClient {

namespace {

constexpr std::chrono::seconds timeout{60};

}  // namespace

HttpClient::Result send(const Session& session, const std::string& method, const std::string& path,
                        std::optional<std::string> body, const std::optional<std::string>& token) {
    HttpClient::Request request{
        method, path, {{"Content-Type", "application/json"}}, std::move(body)};
    if (token) {
        // The token would go to whoever listens on the port: not to another
        // user's program.
        if (std::optional<uid_t> owner = ListenerOwner::otherOwner(session.port()))
            Output::fail("Port " + std::to_string(session.port()) +
                         " is held by a program of another user (uid " + std::to_string(*owner) +
                         "), not by your Palisor. Nothing was sent.");
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    }
    return HttpClient::exchange(request, session.port(), timeout);
}

Reply request(const Session& session, const std::string& method, const std::string& path,
              const Json* body, bool auth) {
    std::optional<std::string> token;
    if (auth) {
        token = TokenFile::read(session);
        if (!token)
            Output::fail(
                "Not paired. Open Palisor → Settings → Browser & Agents and run: psr pair <code>");
    }
    std::optional<std::string> text;
    if (body) {
        try {
            text = JsonText::compact(*body);
        } catch (const Json::exception&) {
            // Text that is not UTF-8 cannot be JSON: the request goes without a body.
        }
    }
    HttpClient::Result result = send(session, method, path, std::move(text), token);
    if (!result.error.empty())
        Output::fail("Palisor isn't running (" + result.error + "). Open the app first.");
    return {result.status, std::move(result.body)};
}

std::string errorText(std::string_view data) {
    if (auto json = JsonText::tryParse(data); json && json->is_object()) {
        auto error = json->find("error");
        if (error != json->end() && error->is_string()) return error->get<std::string>();
    }
    return Utf8::isValid(data) ? std::string(data) : std::string();
}

bool isObject(const Json& json) {
    return json.is_object();
}

bool isArrayOfObjects(const Json& json) {
    return json.is_array() &&
           std::all_of(json.begin(), json.end(), [](const Json& e) { return e.is_object(); });
}

Json expectOk(const Reply& reply, bool (*shape)(const Json&)) {
    if (reply.status == 200)
        if (auto json = JsonText::tryParse(reply.data); json && shape(*json)) return *json;
    // The text comes from whoever answered: shown escaped.
    Output::fail(DisplayText::escaped(errorText(reply.data)));
}

}  // namespace ApiClient
