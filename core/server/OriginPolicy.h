#pragma once
// Who may talk to the local API at all: loopback Host names only, and no
// ordinary web page. Every request passes this gate before any endpoint.
#include <optional>
#include <string_view>

#include "core/server/HTTPRequest.h"
#include "core/server/HTTPResponse.h"

namespace OriginPolicy {

// Whether the origin, lower-cased, begins with "chrome-extension://",
// "moz-extension://" or "safari-web-extension://".
bool isExtensionOrigin(std::string_view origin);
// True for an absent origin and for extension origins.
bool allowedOrigin(const std::string* origin);

// Whether a Host header names this machine's loopback interface: exactly
// 127.0.0.1, localhost or [::1] (letter case ignored), followed by nothing or
// by ":" and a port of digits only. Names that merely begin with one of
// these (localhost.attacker.example) are refused: a page on such a name
// could otherwise reach the API after rebinding its DNS to 127.0.0.1.
bool allowedHost(std::string_view host);

// The refusal for a request that may not pass (403 "Forbidden host" or 403
// "Web pages may not talk to Palisor."), the 204 answer to a preflight
// (OPTIONS on any path), or nullopt when the request goes on to the routes.
std::optional<HTTPResponse> gate(const HTTPRequest& request);

}  // namespace OriginPolicy
