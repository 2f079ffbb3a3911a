/*
 * Builds the API's JSON answers and turns them into HTTP/1.1 bytes, adding the fixed headers and,
 * for an extension origin, the CORS headers.
 */
#include "core/server/HTTPResponse.h"

#include "core/server/OriginPolicy.h"

namespace {

// A header line may hold no line break and no NUL: such a value would end
// the line early and start a header of the sender's choosing.
bool fitsOneLine(std::string_view text) {
    // The view is given length 3 so that the NUL is one of the searched characters; a plain
    // literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

HTTPResponse HTTPResponse::json(const Json& value, int status) {
    std::string body;
    try {
        body = JsonText::compact(value);
    } catch (const Json::exception&) {
        body = "{}";
    }
    return jsonText(std::move(body), status);
}

HTTPResponse HTTPResponse::jsonText(std::string body, int status) {
    HTTPResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace("Content-Type", "application/json");
    return response;
}

HTTPResponse HTTPResponse::error(std::string_view message, int status) {
    return json(Json{{"error", message}}, status);
}

std::string HTTPResponse::wire(const std::string* origin) const {
    // A local map, so wire() leaves the stored headers as they are; the assignments below replace
    // any same-named entry.
    std::map<std::string, std::string> all = headers;
    all["Content-Length"] = std::to_string(body.size());
    all["Connection"] = "close";
    all["Cache-Control"] = "no-store";
    // The origin is echoed only when the policy accepts it and it cannot break the header line.
    if (origin && OriginPolicy::isExtensionOrigin(*origin) && fitsOneLine(*origin)) {
        all["Access-Control-Allow-Origin"] = *origin;
        all["Access-Control-Allow-Headers"] = "Authorization, Content-Type";
        all["Access-Control-Allow-Methods"] = "GET, POST, PUT, DELETE, OPTIONS";
        all["Vary"] = "Origin";
    }

    std::string out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    // Every other status gets the phrase "Status", so 401 is written as "HTTP/1.1 401 Status".
    out += status == 200 ? " OK\r\n" : " Status\r\n";
    // std::map order writes the headers sorted by name, byte by byte, e.g.
    // "Access-Control-Allow-Origin" before "Cache-Control".
    for (const auto& [name, value] : all) {
        if (!fitsOneLine(name) || !fitsOneLine(value)) continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}
