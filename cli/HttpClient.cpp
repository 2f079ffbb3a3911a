#include "cli/HttpClient.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <charconv>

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

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// What is known of the reply so far.
struct Head {
    int status = 0;
    std::size_t bodyStart = 0;
    std::optional<std::size_t> contentLength;
};

// Reads the status line and headers once the blank line has arrived.
// nullopt while incomplete; status 0 when the bytes are not an HTTP reply.
std::optional<Head> readHead(std::string_view bytes) {
    auto end = bytes.find(headEnd);
    if (end == std::string_view::npos) return std::nullopt;
    Head head;
    head.bodyStart = end + headEnd.size();
    std::string_view lines = bytes.substr(0, end);
    auto lineEnd = lines.find("\r\n");
    std::string_view statusLine = lines.substr(0, lineEnd);
    // "HTTP/1.1 200 OK": the protocol, then a three-digit status.
    auto space = statusLine.find(' ');
    if (!statusLine.starts_with("HTTP/") || space == std::string_view::npos ||
        statusLine.size() < space + 4)
        return head;
    int status = 0;
    auto digits = statusLine.substr(space + 1, 3);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + 3, status);
    if (ec != std::errc() || ptr != digits.data() + 3 || status < 100) return head;
    head.status = status;
    while (lineEnd != std::string_view::npos) {
        lines.remove_prefix(lineEnd + 2);
        lineEnd = lines.find("\r\n");
        std::string_view line = lines.substr(0, lineEnd);
        if (!startsWithIgnoringCase(line, "content-length:")) continue;
        std::string_view value = line.substr(15);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        std::size_t length = 0;
        if (std::from_chars(value.data(), value.data() + value.size(), length).ec == std::errc())
            head.contentLength = length;
    }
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
        return reply();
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
            if (complete()) return finish({});
            readMore();
        });
    }

    // A reply whose Content-Length has fully arrived needs no wait for the close.
    bool complete() const {
        auto head = readHead(received_);
        return head && head->status != 0 && head->contentLength &&
               received_.size() - head->bodyStart >= *head->contentLength;
    }

    void finish(std::error_code ec) {
        failure_ = ec;
        finished_ = true;
        std::error_code ignored;
        socket_.close(ignored);
    }

    Result reply() const {
        if (received_.empty()) return failure("Connection closed without a reply");
        auto head = readHead(received_);
        if (!head || head->status == 0) return failure("The reply is not HTTP");
        Result result;
        result.status = head->status;
        std::string_view body = std::string_view(received_).substr(head->bodyStart);
        if (head->contentLength) {
            if (body.size() < *head->contentLength)
                return failure("Connection closed before the whole reply arrived");
            body = body.substr(0, *head->contentLength);
        }
        result.body = body;
        return result;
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

}  // namespace HttpClient
