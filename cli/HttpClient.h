#pragma once
// A small blocking HTTP/1.1 client for plain HTTP to a loopback port: one
// connection per request, the request written whole, the reply read until
// its Content-Length is complete or the server closes the connection. Chunked
// replies are not decoded: the app always frames its replies by length.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace HttpClient
