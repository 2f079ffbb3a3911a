#include "core/server/HTTPRequest.h"

#include <cstdint>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/PercentDecoding.h"
#include "core/common/Utf8.h"

namespace {

constexpr std::string_view blankLine = "\r\n\r\n";

// Splits at `separator`, leaving out empty pieces; after `maxSplits` pieces
// have been taken the rest is one piece. Leading separators that only give
// empty pieces do not count as splits.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator,
                                                 std::size_t maxSplits = SIZE_MAX) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) continue;
        bool taken = i > start;
        if (taken) pieces.push_back(text.substr(start, i - start));
        start = i + 1;
        if (taken && pieces.size() == maxSplits) break;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

// %XX sequences as UTF-8. A stray "%", a bad hex digit or a result that is
// not UTF-8 leaves the text as written.
std::string percentDecoded(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    return PercentDecoding::decode(text, PercentDecoding::Stray::invalid)
        .value_or(std::string(text));
}

// A decimal integer with an optional leading "+" or "-"; nullopt for
// anything else, including values that do not fit.
std::optional<std::int64_t> decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Whether every CR and LF of the head belongs to a CR LF line break and no NUL
// is in it. A bare LF or CR inside a header value would otherwise be handed on
// as part of the value, and the Origin value is written back into the answer.
bool cleanLines(std::string_view head) {
    for (std::size_t i = 0; i < head.size(); ++i) {
        char c = head[i];
        if (c == '\0' || c == '\n') return false;
        if (c == '\r') {
            if (i + 1 >= head.size() || head[i + 1] != '\n') return false;
            ++i;
        }
    }
    return true;
}

}  // namespace

const std::string* HTTPRequest::header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? nullptr : &it->second;
}

std::vector<std::string_view> HTTPRequest::pathPieces() const {
    return splitDroppingEmpty(path, '/');
}

std::string HTTPRequest::token() const {
    std::string token;
    if (const std::string* authorization = header("authorization")) {
        token = AsciiText::startsWithIgnoringCase(*authorization, "bearer ")
                    ? authorization->substr(7)
                    : *authorization;
    }
    if (token.empty()) {
        if (const std::string* fallback = header("x-psr-token")) token = *fallback;
    }
    return token;
}

HTTPRequest::Parse HTTPRequest::parse(std::string_view buffer, HTTPRequest& out) {
    auto headEnd = buffer.find(blankLine);
    if (headEnd == std::string_view::npos)
        return buffer.size() >= maxHeadSize + blankLine.size() ? Parse::refused : Parse::incomplete;
    if (headEnd > maxHeadSize) return Parse::refused;
    std::string_view head = buffer.substr(0, headEnd);
    if (!cleanLines(head)) return Parse::refused;
    if (!Utf8::isValid(head)) return Parse::incomplete;

    // The request line, then header lines, separated by CR LF.
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    auto words = splitDroppingEmpty(requestLine, ' ');
    if (words.size() < 2) return Parse::incomplete;

    HTTPRequest request;
    request.method = std::string(words[0]);
    std::string_view target = words[1];

    while (lineEnd != std::string_view::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string_view line = head.substr(
            start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers[AsciiText::lower(line.substr(0, colon))] =
            std::string(AsciiText::trimSpacesAndTabs(line.substr(colon + 1)));
    }

    std::int64_t contentLength = 0;
    if (const std::string* value = request.header("content-length")) {
        // An unreadable value counts as no body; a negative one can never be met.
        contentLength = decimal(*value).value_or(0);
        if (contentLength < 0) return Parse::refused;
    }
    std::size_t bodyStart = headEnd + blankLine.size();
    if (static_cast<std::uint64_t>(contentLength) > buffer.size() - bodyStart)
        return Parse::incomplete;
    request.body = std::string(buffer.substr(bodyStart, static_cast<std::size_t>(contentLength)));

    auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) {
        for (std::string_view piece : splitDroppingEmpty(target.substr(question + 1), '&')) {
            auto pair = splitDroppingEmpty(piece, '=', 1);
            if (pair.size() == 2)
                request.query[percentDecoded(pair[0])] = percentDecoded(pair[1]);
            else if (pair.size() == 1)
                request.query[percentDecoded(pair[0])] = "";
        }
    }
    out = std::move(request);
    return Parse::complete;
}

Json jsonBody(const HTTPRequest& request) {
    if (request.body.empty()) return Json::object();
    std::optional<Json> parsed = JsonText::tryParse(request.body);
    if (!parsed || !parsed->is_object()) return Json::object();
    return std::move(*parsed);
}
