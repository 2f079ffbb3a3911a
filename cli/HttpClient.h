#pragma once
// A small blocking HTTP/1.1 client for plain HTTP to a loopback port: one
// connection per request, the request written whole, the reply read until
// its Content-Length is complete or the server closes the connection. Chunked
// replies are not decoded: the app always frames its replies by length.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace HttpClient {

struct Request {
    std::string method;
    std::string target;  // path, with its query when there is one
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

struct Result {
    // The system's one-line description of a transport failure ("Connection
    // refused"); empty when a reply arrived.
    std::string error;
    int status = 0;
    std::string body;
};

// Sends the request to 127.0.0.1:`port` and waits for the reply; `timeout`
// bounds the whole exchange. Never throws for network failures: they come
// back in Result::error.
Result exchange(const Request& request, std::uint16_t port, std::chrono::milliseconds timeout);

// Whether the bytes received so far settle the reply, so that reading may
// stop before the server closes: the head and all the Content-Length bytes of
// the body have arrived, or the head has arrived and is not that of an HTTP
// reply. Once true for some bytes, parseReply of those bytes and of any
// longer run of bytes beginning with them is the same.
bool replyComplete(std::string_view received);

// The reply in the bytes received on a connection, read until the server
// closed it or replyComplete. A status line "HTTP/<version> <status>" with a
// status of 100 to 599, then header lines, each ended by CRLF, then an empty
// line. The body is the Content-Length bytes that follow when that header is
// present (one decimal number; repeats must agree), else all of them. Failures
// come back in Result::error: no bytes, a head that is not an HTTP reply's or
// never ends, or fewer body bytes than Content-Length.
Result parseReply(std::string_view received);

}  // namespace HttpClient
