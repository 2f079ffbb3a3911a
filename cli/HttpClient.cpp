#include "cli/HttpClient.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <charconv>

#include "core/common/AsciiText.h"

namespace HttpClient {

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";

std::string serialize(const Request& request, std::uint16_t port) {
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
    text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [name, value] : request.headers)
        text += name + ": " + value + "\r\n";
    if (request.body) text += "Content-Length: " + std::to_string(request.body->size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    if (request.body) text += *request.body;
    return text;
}

// What the head of a reply says, once the empty line after it has arrived.
struct Head {
    int status = 0;  // 0 when the head is not an HTTP reply's
    std::size_t bodyStart = 0;
    std::optional<std::size_t> contentLength;
};

// "HTTP/1.1 200 OK": the protocol, a space, three digits and then a space or
// the end of the line. Codes outside 100 to 599 are not HTTP statuses.
std::optional<int> statusOf(std::string_view statusLine) {
    auto space = statusLine.find(' ');
    if (!statusLine.starts_with("HTTP/") || space == std::string_view::npos) return std::nullopt;
    std::string_view rest = statusLine.substr(space + 1);
    if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' ')) return std::nullopt;
    int status = 0;
    for (char c : rest.substr(0, 3)) {
        if (c < '0' || c > '9') return std::nullopt;
        status = status * 10 + (c - '0');
    }
    if (status < 100 || status > 599) return std::nullopt;
    return status;
}

// A Content-Length value: decimal digits between optional spaces and tabs.
// Anything else (a sign, a list, a number too large to hold) leaves the
// body's end unknown, which makes the reply unusable.
std::optional<std::size_t> lengthOf(std::string_view value) {
    value = AsciiText::trimSpacesAndTabs(value);
    if (value.empty()) return std::nullopt;
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return length;
}

// Reads the status line and headers once the empty line has arrived;
// nullopt while it has not.
std::optional<Head> readHead(std::string_view bytes) {
    auto end = bytes.find(headEnd);
    if (end == std::string_view::npos) return std::nullopt;
    Head head;
    head.bodyStart = end + headEnd.size();
    std::string_view lines = bytes.substr(0, end);
    auto lineEnd = lines.find("\r\n");
    std::optional<int> status = statusOf(lines.substr(0, lineEnd));
    if (!status) return head;
    while (lineEnd != std::string_view::npos) {
        lines.remove_prefix(lineEnd + 2);
        lineEnd = lines.find("\r\n");
        std::string_view line = lines.substr(0, lineEnd);
        if (!AsciiText::startsWithIgnoringCase(line, "content-length:")) continue;
        std::optional<std::size_t> length = lengthOf(line.substr(15));
        if (!length || (head.contentLength && *head.contentLength != *length)) return head;
        head.contentLength = length;
    }
    head.status = *status;
    return head;
}

Result failure(std::string description) {
    Result result;
    result.error = std::move(description);
    return result;
}

// One exchange driven by Asio completion handlers on a private io_context.
class Exchange {
  public:
    Exchange(std::string request, std::uint16_t port)
        : request_(std::move(request)), socket_(io_), port_(port) {}

    Result run(std::chrono::milliseconds timeout) {
        asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port_);
        socket_.async_connect(endpoint, [this](std::error_code ec) { connected(ec); });
        io_.run_for(timeout);
        if (!finished_)
            return failure(asio::error::make_error_code(asio::error::timed_out).message());
        if (failure_) return failure(failure_.message());
        return parseReply(received_);
    }

  private:
    void connected(std::error_code ec) {
        if (ec) return finish(ec);
        asio::async_write(socket_, asio::buffer(request_), [this](std::error_code ec, std::size_t) {
            if (ec) return finish(ec);
            readMore();
        });
    }

    void readMore() {
        socket_.async_read_some(asio::buffer(buffer_), [this](std::error_code ec, std::size_t n) {
            received_.append(buffer_, n);
            if (ec == asio::error::eof) return finish({});
            if (ec) return finish(ec);
            if (replyComplete(received_)) return finish({});
            readMore();
        });
    }

    void finish(std::error_code ec) {
        failure_ = ec;
        finished_ = true;
        std::error_code ignored;
        socket_.close(ignored);
    }

    std::string request_;
    asio::io_context io_{1};
    asio::ip::tcp::socket socket_;
    std::uint16_t port_;
    char buffer_[65536];
    std::string received_;
    std::error_code failure_;
    bool finished_ = false;
};

}  // namespace

Result exchange(const Request& request, std::uint16_t port, std::chrono::milliseconds timeout) {
    Exchange exchange(serialize(request, port), port);
    return exchange.run(timeout);
}

bool replyComplete(std::string_view received) {
    std::optional<Head> head = readHead(received);
    if (!head) return false;
    if (head->status == 0) return true;  // no more bytes can mend the head
    return head->contentLength && received.size() - head->bodyStart >= *head->contentLength;
}

Result parseReply(std::string_view received) {
    if (received.empty()) return failure("Connection closed without a reply");
    std::optional<Head> head = readHead(received);
    if (!head || head->status == 0) return failure("The reply is not HTTP");
    std::string_view body = received.substr(head->bodyStart);
    if (head->contentLength) {
        if (body.size() < *head->contentLength)
            return failure("Connection closed before the whole reply arrived");
        body = body.substr(0, *head->contentLength);
    }
    Result result;
    result.status = head->status;
    result.body = body;
    return result;
}

}  // namespace HttpClient
