/*
 * Decides whether a request may reach the local API at all. gate checks the Host header first and
 * the Origin header second, and only then answers a preflight, so an OPTIONS request from a
 * refused host or page still gets a 403.
 */
#include "core/server/OriginPolicy.h"

#include <array>
#include <string>

#include "core/common/AsciiText.h"

namespace OriginPolicy {

bool isExtensionOrigin(std::string_view origin) {
    static constexpr std::array<std::string_view, 3> prefixes = {
        "chrome-extension://", "moz-extension://", "safari-web-extension://"};
    for (auto prefix : prefixes)
        if (AsciiText::startsWithIgnoringCase(origin, prefix)) return true;
    return false;
}

bool allowedOrigin(const std::string* origin) {
    return origin == nullptr || isExtensionOrigin(*origin);
}

bool allowedHost(std::string_view host) {
    static constexpr std::array<std::string_view, 3> names = {"127.0.0.1", "localhost", "[::1]"};
    for (auto name : names) {
        // After the name, only the end of the text or ":" followed by digits passes. For example,
        // "LOCALHOST:8080" passes, while "localhost:" and "localhost:80x" are refused.
        if (!AsciiText::startsWithIgnoringCase(host, name)) continue;
        std::string_view rest = host.substr(name.size());
        if (rest.empty()) return true;
        if (rest[0] != ':' || rest.size() == 1) return false;
        return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
}

std::optional<HTTPResponse> gate(const HTTPRequest& request) {
    const std::string* host = request.header("host");
    // A missing Host header becomes an empty view, which matches no name and is refused.
    if (!allowedHost(host ? std::string_view(*host) : std::string_view()))
        return HTTPResponse::error("Forbidden host", 403);
    if (!allowedOrigin(request.header("origin")))
        return HTTPResponse::error("Web pages may not talk to Palisor.", 403);
    if (request.method == "OPTIONS") {
        HTTPResponse preflight;
        preflight.status = 204;
        return preflight;
    }
    return std::nullopt;
}

}  // namespace OriginPolicy
