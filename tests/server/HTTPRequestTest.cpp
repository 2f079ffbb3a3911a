// Reading a receive buffer into a request, and the pieces endpoints read from it.
#include <gtest/gtest.h>

#include "core/server/HTTPRequest.h"
#include "core/server/HTTPResponse.h"

namespace {

// Uses EXPECT rather than ASSERT, so on a failed parse the caller still gets whatever the request
// holds and its own checks run too.
HTTPRequest parsed(const std::string& raw) {
    HTTPRequest request;
    EXPECT_EQ(HTTPRequest::parse(raw, request), HTTPRequest::Parse::complete) << raw;
    return request;
}

}  // namespace

// In the query, '+' stays a plus and bad or trailing percent escapes stay literal. Empty pairs are
// skipped and a later duplicate overwrites an earlier one. Names are decoded as well as values.
TEST(HTTPRequestParse, SplitsTargetAndDecodesTheQuery) {
    struct Case {
        const char* target;
        std::map<std::string, std::string> query;
    } cases[] = {
        {"/v1/items?q=a%20b&&x", {{"q", "a b"}, {"x", ""}}},
        {"/v1/items?q=a+b", {{"q", "a+b"}}},
        {"/v1/items?q=%zz", {{"q", "%zz"}}},
        {"/v1/items?q=100%", {{"q", "100%"}}},
        {"/v1/items?q=%C3%A9t%C3%A9", {{"q", "été"}}},
        {"/v1/items?q=%ff", {{"q", "%ff"}}},  // decodes to bytes that are not UTF-8
        {"/v1/items?=v", {{"v", ""}}},
        {"/v1/items?a==b&=", {{"a", "=b"}}},
        {"/v1/items?k=1&k=2", {{"k", "2"}}},
        {"/v1/items?%6B=%3D", {{"k", "="}}},
    };
    for (const auto& c : cases) {
        HTTPRequest request = parsed(std::string("GET ") + c.target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(request.path, "/v1/items") << c.target;
        EXPECT_EQ(request.query, c.query) << c.target;
    }
    // The query starts at the first '?', so a later '?' belongs to the value.
    HTTPRequest plain = parsed("GET /a%20b?x=1?y=2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(plain.path, "/a%20b");  // the path is not decoded
    EXPECT_EQ(plain.query, (std::map<std::string, std::string>{{"x", "1?y=2"}}));
}

TEST(HTTPRequestParse, ReadsHeadersAndBody) {
    // The method keeps its case and the extra spaces in the request line are skipped. A fourth
    // token after the version is ignored.
    HTTPRequest request = parsed(
        "post  /v1/items   HTTP/1.1 extra\r\n"
        "X-Thing:  \t spaced value \t\r\n"
        "x-thing: later wins\r\n"
        "Content-Type:application/json\r\n"
        "no colon line\r\n"
        "Content-Length: 2\r\n\r\n{}ignored");
    EXPECT_EQ(request.method, "post");
    EXPECT_EQ(request.path, "/v1/items");
    // Header names are lower-cased, so x-thing replaces X-Thing. Spaces and tabs around values are
    // trimmed and the line without a colon is dropped.
    EXPECT_EQ(request.headers,
              (std::map<std::string, std::string>{{"x-thing", "later wins"},
                                                  {"content-type", "application/json"},
                                                  {"content-length", "2"}}));
    // The body is cut to Content-Length, and the bytes after it are ignored.
    EXPECT_EQ(request.body, "{}");

    HTTPRequest spaced = parsed("GET / HTTP/1.1\r\nName :value\r\n\r\n");
    EXPECT_EQ(spaced.headers.count("name "), 1u);  // names are not trimmed
}

TEST(HTTPRequestParse, TellsIncompleteFromRefused) {
    HTTPRequest out;
    // Two of three promised body bytes have come, so the parser waits for more.
    EXPECT_EQ(HTTPRequest::parse("GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", out),
              HTTPRequest::Parse::incomplete);
    EXPECT_EQ(HTTPRequest::parse("GET / HTTP/1.1\r\nContent-Length: -3\r\n\r\nabc", out),
              HTTPRequest::Parse::refused);
    EXPECT_EQ(
        HTTPRequest::parse("GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", out),
        HTTPRequest::Parse::complete);  // too large to read counts as no length
    // A request line holding only a method, even with the blank line after it, is reported as
    // incomplete.
    EXPECT_EQ(HTTPRequest::parse("   GET   \r\n\r\n", out), HTTPRequest::Parse::incomplete);
}

// A line break or NUL that is not a CR LF between lines makes the request
// malformed: taken into a value it would be written back as a header line of
// the sender's choosing.
TEST(HTTPRequestParse, RefusesStrayLineBreaksAndNulsInTheHead) {
    using namespace std::string_literals;
    const std::string origin = "Origin: chrome-extension://abc";
    // The five cases are a bare LF, a bare CR, a NUL in a value, a CR before the CR LF, and a NUL
    // in a name.
    const std::string cases[] = {
        origin + "\nSet-Cookie: x=1",
        origin + "\rSet-Cookie: x=1",
        origin + "\0Set-Cookie: x=1"s,
        "X-Note: a\r\r\nHost: 127.0.0.1",
        "X-\0Name: a"s,
    };
    for (const std::string& line : cases) {
        HTTPRequest out;
        std::string raw = "GET /v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n" + line + "\r\n\r\n";
        EXPECT_EQ(HTTPRequest::parse(raw, out), HTTPRequest::Parse::refused) << line;
    }
    HTTPRequest out;
    EXPECT_EQ(HTTPRequest::parse("GET /\n HTTP/1.1\r\n\r\n", out), HTTPRequest::Parse::refused);
}

TEST(HTTPRequestParse, HeadsAreAtMostSixtyFourKibibytes) {
    HTTPRequest out;
    // Builds a head of exactly size bytes, not counting the blank-line terminator.
    auto withHead = [](std::size_t size) {
        std::string raw = "GET / HTTP/1.1\r\nX-Pad: ";
        raw.append(size - raw.size(), 'a');
        return raw;
    };
    // The limit counts the bytes before the terminator. Exactly maxHeadSize passes and one byte
    // more is refused.
    EXPECT_EQ(HTTPRequest::parse(withHead(HTTPRequest::maxHeadSize) + "\r\n\r\n", out),
              HTTPRequest::Parse::complete);
    EXPECT_EQ(HTTPRequest::parse(withHead(HTTPRequest::maxHeadSize + 1) + "\r\n\r\n", out),
              HTTPRequest::Parse::refused);
    // No end of the head in sight once more than that has come.
    EXPECT_EQ(HTTPRequest::parse(withHead(HTTPRequest::maxHeadSize + 3), out),
              HTTPRequest::Parse::incomplete);
    EXPECT_EQ(HTTPRequest::parse(withHead(HTTPRequest::maxHeadSize + 4), out),
              HTTPRequest::Parse::refused);
}

TEST(HTTPResponseWire, NeverWritesALineBreakIntoAHeader) {
    HTTPResponse response = HTTPResponse::error("x", 400);
    // The header value holds CR LF, and the origin passed below holds an LF.
    response.headers["X-Echo"] = "a\r\nSet-Cookie: x=1";
    const std::string origin = "chrome-extension://abc\nSet-Cookie: x=1";
    std::string wire = response.wire(&origin);
    EXPECT_EQ(wire.find("Set-Cookie"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("Access-Control"), std::string::npos) << wire;
    // The body's Content-Length is still written, so only the unsafe header and the CORS headers
    // drawn from the origin are left out.
    EXPECT_NE(wire.find("Content-Length: 13\r\n"), std::string::npos) << wire;
}

TEST(HTTPRequest, ReadsTheTokenFromAuthorizationThenXPsrToken) {
    struct Case {
        std::map<std::string, std::string> headers;
        const char* token;
    } cases[] = {
        {{{"authorization", "Bearer AbC"}}, "AbC"},
        {{{"authorization", "bEARER AbC"}}, "AbC"},
        {{{"authorization", "Bearer  AbC "}}, " AbC "},
        {{{"authorization", "AbC"}}, "AbC"},
        {{{"authorization", "Bearer AbC"}, {"x-psr-token", "other"}}, "AbC"},
        {{{"authorization", "Bearer "}, {"x-psr-token", "other"}}, "other"},
        {{{"x-psr-token", "other"}}, "other"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        HTTPRequest request;
        request.headers = c.headers;
        EXPECT_EQ(request.token(), c.token);
    }
}

TEST(HTTPRequest, JsonBodyIsAlwaysAnObject) {
    HTTPRequest request;
    // Empty, malformed, truncated and non-object JSON all come back as an empty object.
    for (const char* body : {"", "not json", "[1,2]", "\"text\"", "3", "{\"a\":"}) {
        request.body = body;
        EXPECT_EQ(jsonBody(request), Json::object()) << body;
    }
    request.body = R"({"a":1})";
    EXPECT_EQ(jsonBody(request), (Json{{"a", 1}}));
}
