// Reading a receive buffer into a request, and the pieces endpoints read from it.
#include <gtest/gtest.h>

#include "core/server/HTTPRequest.h"

namespace {

HTTPRequest parsed(const std::string& raw) {
    HTTPRequest request;
    EXPECT_EQ(HTTPRequest::parse(raw, request), HTTPRequest::Parse::complete) << raw;
    return request;
}

}  // namespace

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
    HTTPRequest plain = parsed("GET /a%20b?x=1?y=2 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(plain.path, "/a%20b");  // the path is not decoded
    EXPECT_EQ(plain.query, (std::map<std::string, std::string>{{"x", "1?y=2"}}));
}

TEST(HTTPRequestParse, ReadsHeadersAndBody) {
    HTTPRequest request = parsed(
        "post  /v1/items   HTTP/1.1 extra\r\n"
        "X-Thing:  \t spaced value \t\r\n"
        "x-thing: later wins\r\n"
        "Content-Type:application/json\r\n"
        "no colon line\r\n"
        "Content-Length: 2\r\n\r\n{}ignored");
    EXPECT_EQ(request.method, "post");
    EXPECT_EQ(request.path, "/v1/items");
    EXPECT_EQ(request.headers,
              (std::map<std::string, std::string>{{"x-thing", "later wins"},
                                                  {"content-type", "application/json"},
                                                  {"content-length", "2"}}));
    EXPECT_EQ(request.body, "{}");

    HTTPRequest spaced = parsed("GET / HTTP/1.1\r\nName :value\r\n\r\n");
    EXPECT_EQ(spaced.headers.count("name "), 1u);  // names are not trimmed
}

TEST(HTTPRequestParse, TellsIncompleteFromRefused) {
    HTTPRequest out;
    EXPECT_EQ(HTTPRequest::parse("GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab", out),
              HTTPRequest::Parse::incomplete);
    EXPECT_EQ(HTTPRequest::parse("GET / HTTP/1.1\r\nContent-Length: -3\r\n\r\nabc", out),
              HTTPRequest::Parse::refused);
    EXPECT_EQ(
        HTTPRequest::parse("GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", out),
        HTTPRequest::Parse::complete);  // too large to read counts as no length
    EXPECT_EQ(HTTPRequest::parse("   GET   \r\n\r\n", out), HTTPRequest::Parse::incomplete);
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
    for (const char* body : {"", "not json", "[1,2]", "\"text\"", "3", "{\"a\":"}) {
        request.body = body;
        EXPECT_EQ(jsonBody(request), Json::object()) << body;
    }
    request.body = R"({"a":1})";
    EXPECT_EQ(jsonBody(request), (Json{{"a", 1}}));
}
