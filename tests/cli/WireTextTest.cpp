// What psr makes of the bytes it reads: the lines of `psr mcp`'s input and
// the HTTP replies of the app, where the end-to-end tests cannot reach every
// case.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/HttpClient.h"
#include "cli/McpBridge.h"

TEST(McpBridge, LinesForwardedOrDropped) {
    struct Case {
        std::string line;
        std::optional<std::string> forwarded;
    };
    for (const Case& c : std::vector<Case>{
             {"{\"id\":1}\n", "{\"id\":1}"},
             {"{\"id\":1}\r\n", "{\"id\":1}"},
             {"{\"id\":1}", "{\"id\":1}"},            // the last line, without its ending
             {"{\"id\":1}\r", "{\"id\":1}\r"},        // only CR LF is a line ending
             {" \t{\"id\":1} \n", " \t{\"id\":1} "},  // sent as read, not trimmed
             {"{\"q\":\"caf\xE9\"}\n", "{\"q\":\"caf\uFFFD\"}"},  // Latin-1 é
             {"{\"method\":\"notifications/initialized\"}\n",
              "{\"method\":\"notifications/initialized\"}"},
             {"\n", std::nullopt},
             {" \t \r\n", std::nullopt},
             {"not json\n", std::nullopt},
             {"[{\"id\":1}]\n", std::nullopt},
             {"42\n", std::nullopt},
             {"{\"id\":1} {\"id\":2}\n", std::nullopt},
             {"{\"id\":1\n", std::nullopt},
             // Nesting: the message and 255 arrays is as deep as a message goes.
             {"{\"id\":" + std::string(255, '[') + std::string(255, ']') + "}",
              "{\"id\":" + std::string(255, '[') + std::string(255, ']') + "}"},
             {"{\"id\":" + std::string(256, '[') + std::string(256, ']') + "}", std::nullopt},
         }) {
        std::optional<McpBridge::Message> message = McpBridge::readMessage(c.line);
        ASSERT_EQ(message.has_value(), c.forwarded.has_value()) << c.line;
        if (message) {
            EXPECT_EQ(message->text, *c.forwarded) << c.line;
        }
    }
}

TEST(HttpClient, ParsesReplies) {
    const std::string notHttp = "The reply is not HTTP";
    struct Case {
        std::string bytes;
        int status;  // 0: the failure below
        std::string bodyOrError;
    };
    for (const Case& c : std::vector<Case>{
             {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
             {"HTTP/1.1 401 Unauthorized\r\ncontent-length:\t3 \r\n\r\nnoXYZ", 401, "noX"},
             {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nCONTENT-LENGTH: 3\r\n\r\nabcdef", 200,
              "abc"},
             {"HTTP/1.0 404 Not Found\r\n\r\nuntil\r\nclose", 404, "until\r\nclose"},
             {"HTTP/1.1 204\r\n\r\n", 204, ""},
             {"HTTP/1.1 599 Last\r\n\r\n", 599, ""},
             {"", 0, "Connection closed without a reply"},
             {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", 0, notHttp},  // no blank line
             {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", 0,
              "Connection closed before the whole reply arrived"},
             {"HTTP/1.1 099 Below\r\n\r\n", 0, notHttp},
             {"HTTP/1.1 2x0 OK\r\n\r\n", 0, notHttp},
             {"ICY 200 OK\r\n\r\n", 0, notHttp},
             {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nx", 0, notHttp},
             {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nx", 0, notHttp},
         }) {
        HttpClient::Result result = HttpClient::parseReply(c.bytes);
        EXPECT_EQ(result.status, c.status) << c.bytes;
        EXPECT_EQ(c.status ? result.body : result.error, c.bodyOrError) << c.bytes;
    }
}

TEST(HttpClient, ReplyCompleteWithoutWaitingForTheClose) {
    EXPECT_FALSE(HttpClient::replyComplete(""));
    EXPECT_FALSE(HttpClient::replyComplete("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r"));
    EXPECT_FALSE(HttpClient::replyComplete("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\no"));
    EXPECT_TRUE(HttpClient::replyComplete("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    EXPECT_TRUE(HttpClient::replyComplete("HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n"));
    // Without a length only the close ends the body; a head that is not
    // HTTP ends the reading at once.
    EXPECT_FALSE(HttpClient::replyComplete("HTTP/1.1 200 OK\r\n\r\nall of it"));
    EXPECT_TRUE(HttpClient::replyComplete("SSH-2.0-OpenSSH\r\n\r\n"));
}
