#pragma once
// One answer of the local API and its bytes on the wire.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Json.h"

struct HTTPResponse {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;  // names written as stored

    // The value as compact JSON with sorted keys and the single header
    // "Content-Type: application/json"; the body "{}" when it cannot be
    // serialized (e.g. a text that is not UTF-8).
    static HTTPResponse json(const Json& value, int status = 200);
    // The same for a body already written as compact JSON text.
    static HTTPResponse jsonText(std::string body, int status = 200);
    // The error shape of the whole API: {"error": message}.
    static HTTPResponse error(std::string_view message, int status);

    // The message as sent: "HTTP/1.1 200 OK" or "HTTP/1.1 <n> Status", the
    // response's own headers, then Content-Length, Connection: close and
    // Cache-Control: no-store (these three replace same-named entries), the
    // four CORS headers when `origin` is an extension origin (echoed as
    // sent), a blank line and the body. A header whose name or value holds a
    // CR, LF or NUL is left out, and so are the CORS headers for such an
    // origin.
    std::string wire(const std::string* origin) const;
};
