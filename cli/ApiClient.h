#pragma once
// psr's conversation with the Palisor app's loopback API on 127.0.0.1 at the
// session's port (7878 for the psr binary).
#include <optional>
#include <string>
#include <string_view>

#include "cli/HttpClient.h"
#include "cli/Session.h"
#include "core/common/Json.h"

namespace ApiClient {

// The port the psr binary uses.
inline constexpr std::uint16_t port = 7878;

struct Reply {
    int status = 0;
    std::string data;
};

// One exchange with the app. Content-Type is always application/json; the
// Authorization header is "Bearer " + token when a token is given. Transport
// failures are returned in the result, not reported. A token is only sent when
// the listener on the port is not another user's program (ListenerOwner);
// otherwise nothing is sent and an Output::Failure says so.
HttpClient::Result send(const Session& session, const std::string& method, const std::string& path,
                        std::optional<std::string> body, const std::optional<std::string>& token);

// One exchange on behalf of a command. With `auth`, the token file must hold a
// token, else "Not paired…" is an Output::Failure before anything is sent. The body is sent as
// compact JSON (without a body if it cannot be serialized). A transport failure ends the process
// with status 1 after "Palisor isn't running (<description>). Open the app first.". Every HTTP
// status is returned to the caller.
Reply request(const Session& session, const std::string& method, const std::string& path,
              const Json* body, bool auth);

// The message to show for an error reply: the text member "error" of a JSON
// object, else the body as text, else (not UTF-8) the empty text.
std::string errorText(std::string_view data);

// Shapes that callers require of a reply.
bool isObject(const Json& json);
bool isArrayOfObjects(const Json& json);
// The reply's JSON when its status is 200 and `shape` accepts it; otherwise
// the error text of the body, shown escaped, is an Output::Failure.
Json expectOk(const Reply& reply, bool (*shape)(const Json&));

}  // namespace ApiClient
