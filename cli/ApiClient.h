#pragma once
// psr's conversation with the Palisor app's loopback API at 127.0.0.1:7878.
#include <optional>
#include <string>
#include <string_view>

#include "cli/HttpClient.h"
#include "core/common/Json.h"

namespace ApiClient {

inline constexpr std::uint16_t port = 7878;

struct Reply {
    int status = 0;
    std::string data;
};

// One exchange with the app. Content-Type is always application/json; the
// Authorization header is "Bearer " + token when a token is given. Transport
// failures are returned in the result, not reported.
HttpClient::Result send(const std::string& method, const std::string& path,
                        std::optional<std::string> body, const std::optional<std::string>& token);

// One exchange on behalf of a command. With `auth`, the token file must hold a
// token, else "Not paired…" is reported and the process ends with status 1
// before anything is sent. The body is sent as compact JSON (without a body if
// it cannot be serialized). A transport failure ends the process with status 1
// after "Palisor isn't running (<description>). Open the app first.".
// Every HTTP status is returned to the caller.
Reply request(const std::string& method, const std::string& path, const Json* body, bool auth);

// The message to show for an error reply: the text member "error" of a JSON
// object, else the body as text, else (not UTF-8) the empty text.
std::string errorText(std::string_view data);

// Shapes that callers require of a reply.
bool isObject(const Json& json);
bool isArrayOfObjects(const Json& json);
// The reply's JSON when its status is 200 and `shape` accepts it; otherwise
// the error text of the body ends the process with status 1.
Json expectOk(const Reply& reply, bool (*shape)(const Json&));

}  // namespace ApiClient
