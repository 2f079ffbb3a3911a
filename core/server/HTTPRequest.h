#pragma once
// One parsed request of the local API, and the reading of a receive buffer
// into one. A connection carries exactly one request.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Json.h"

struct HTTPRequest {
    // The largest number of bytes a connection may buffer (head, body and
    // anything after it); one more byte closes the connection unanswered.
    static constexpr std::size_t maxBufferSize = 4'000'000;
    // The largest request head (request line and headers, without the blank
    // line that ends it); a longer one closes the connection unanswered.
    static constexpr std::size_t maxHeadSize = 65'536;

    std::string method;                          // as sent, case kept
    std::string path;                            // the target before the first "?", not decoded
    std::map<std::string, std::string> query;    // percent-decoded; "+" stays "+"
    std::map<std::string, std::string> headers;  // names lower-cased, values trimmed
    std::string body;                            // exactly Content-Length bytes

    // The header's value, or nullptr when it was not sent. `name` is lower case.
    const std::string* header(std::string_view name) const;

    // The path split at "/", leaving out empty pieces: "//v1//items/" gives
    // "v1" and "items".
    std::vector<std::string_view> pathPieces() const;

    // The client's token: the "authorization" header without a leading
    // "Bearer " (any letter case), or the whole header when it has no such
    // prefix; when that is empty, the "x-psr-token" header; else "".
    std::string token() const;

    // What a receive buffer holds.
    enum class Parse {
        incomplete,  // wait for more bytes (or give up at end of stream)
        complete,    // `out` holds the request
        refused,     // can never become a request: close without answering
    };
    // Reads the buffer from its start. A head that is not UTF-8, a request
    // line of fewer than two words, a missing blank line or a body shorter
    // than Content-Length are incomplete. Refused: a negative Content-Length,
    // a head longer than maxHeadSize, and a head holding a NUL or a CR or LF
    // that is not part of a CR LF line break. Bytes after the body are ignored.
    static Parse parse(std::string_view buffer, HTTPRequest& out);
};

// The body as a JSON object; an empty object when the body is empty, is not
// JSON or holds another JSON type. Never throws.
Json jsonBody(const HTTPRequest& request);
