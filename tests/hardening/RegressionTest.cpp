// Faults that fuzzing found, each shown on the smallest input that has it.
// The inputs as found are replayed by KeptInputsTest.
#include <gtest/gtest.h>

#include "cli/HttpClient.h"
#include "cli/McpBridge.h"
#include "core/common/Date.h"
#include "core/crypto/VaultError.h"
#include "core/domain/DomainMatcher.h"
#include "core/exchange/Importer.h"
#include "core/server/ClientRegistry.h"
#include "core/server/ItemProjection.h"
#include "core/vault/VaultStore.h"
#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/checks/MemoryFileSystem.h"

namespace {

TEST(Regression, DatesBeyondWhatTheTextFormWritesAreRefused) {
    // Dates used to be nanoseconds in 64 bits, ending in 2262 and beginning
    // in 1677, and overflowed into an arbitrary instant; they now reach from
    // the year 0001 to 9999, and an offset cannot carry a text past either end.
    for (const char* text : {"0000-12-31T23:59:59Z", "0001-01-01T00:00:00+00:01",
                             "9999-12-31T23:59:59-00:01", "9999-12-31T23:59:60Z"})
        EXPECT_EQ(IsoDate::parse(text), std::nullopt) << text;
    for (const char* text : {"4889-01-01T00:00:00Z", "2262-04-12T00:00:00Z", "1677-09-21T00:00:00Z",
                             "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z"})
        EXPECT_EQ(IsoDate::format(IsoDate::parse(text).value_or(Date{})), text);

    MemoryFileSystem files;
    files.files["/v/Main.vault"] =
        R"({"data":{"ct":"","iv":""},"format":"palisor/1","kdf":{"alg":"pbkdf2-sha256",)"
        R"("iterations":1,"salt":""},"name":"Main","updatedAt":"0000-01-01T00:00:00Z",)"
        R"("vaultId":"6f1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","wrappedKey":{"ct":"","iv":""}})";
    try {
        VaultStore::readHeader("/v/Main.vault", files);
        FAIL() << "a vault file dated in the year 0000 was read";
    } catch (const VaultError& e) {
        EXPECT_STREQ(e.what(), "This is not a Palisor vault (unreadable JSON).");
    }
}

TEST(Regression, AnAddressOfOnlyWwwHasNoHost) {
    // Dropping the leading "www." used to leave an empty host, which became
    // the empty title of an imported login.
    EXPECT_EQ(DomainMatcher::host("www."), std::nullopt);
    EXPECT_EQ(DomainMatcher::host("https://www./x"), std::nullopt);
    EXPECT_EQ(DomainMatcher::host("www.example.com"), "example.com");

    std::vector<Item> items = Importer::importCSV("title,url,username\n,www.,ana\n",
                                                  "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Imported login");
}

TEST(Regression, ClientTimesReadBackAsTheyAreKept) {
    // The file holds whole seconds; pairing and authentication used to keep
    // the clock's fraction in memory, so the list changed on the next start.
    MemoryFileSystem files;
    ManualClock clock(fromUnixSeconds(1735689600) + std::chrono::milliseconds(250));
    ClientRegistry registry("/palisor", clock, files);
    std::optional<std::string> token =
        registry.pair(registry.pairingCode(), "psr", APIClient::Kind::cli);
    ASSERT_TRUE(token);
    ASSERT_TRUE(registry.authenticate(*token));
    registry.saveUse();  // the last-use time waits in memory until then
    EXPECT_EQ(registry.clients().front().createdAt, fromUnixSeconds(1735689600));
    EXPECT_EQ(ClientRegistry("/palisor", clock, files).clients(), registry.clients());
}

TEST(Regression, BridgeRepliesStayOnOneLine) {
    const Json request = {{"jsonrpc", "2.0"}, {"id", 5}, {"method", "ping"}};
    auto error = [](const std::string& message) {
        return R"({"error":{"code":-32000,"message":")" + message + R"("},"id":5,"jsonrpc":"2.0"})";
    };
    // The app's 200 body was written as it came: a line break in it ended
    // the reply's line early. Other bodies are still copied as they come.
    EXPECT_EQ(McpBridge::replyLine(request, {"", 200, "{\"id\":5,\n\"jsonrpc\":\"2.0\"}\r\n"}),
              "{\"id\":5, \"jsonrpc\":\"2.0\"}  ");
    EXPECT_EQ(McpBridge::replyLine(request, {"", 200, "<html>"}), "<html>");
    EXPECT_EQ(McpBridge::replyLine(request, {"", 200, ""}), error("Palisor error 200: "));
}

TEST(Regression, DeeplyNestedMessagesAreDropped) {
    // Copying or writing the id of this line overflowed psr's stack (and the
    // app's, had it been sent on).
    const std::size_t depth = 1'000'000;
    std::string line = R"({"jsonrpc":"2.0","id":)" + std::string(depth, '[') +
                       std::string(depth, ']') + R"(,"method":"ping"})" + "\n";
    EXPECT_EQ(McpBridge::readMessage(line), std::nullopt);
}

TEST(Regression, DeeplyNestedRequestBodiesAreRefusedByTheApp) {
    // A paired agent's MCP message with an id nested a million levels deep
    // overflowed the app's stack as the reply copied the id; a body that
    // deep sent to any route is read as no body.
    const std::size_t depth = 1'000'000;
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_NO_THROW(
        FuzzChecks::mcpMessage(R"({"jsonrpc":"2.0","id":)" + deep + R"(,"method":"ping"})"));
    EXPECT_NO_THROW(FuzzChecks::jsonBody(R"({"title":)" + deep + "}"));
    EXPECT_NO_THROW(FuzzChecks::httpRequest(
        "POST /v1/items HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
        std::string(FuzzChecks::fuzzToken) + "\r\nContent-Length: " +
        std::to_string(deep.size() + 11) + "\r\n\r\n{\"fields\":" + deep + "}"));
}

TEST(Regression, HostsThatAreNotTextGiveNoTitle) {
    // libcurl percent-decodes hosts: "%8a" became a lone byte in the title
    // taken from the address, and the vault could not be saved with it.
    const std::string url = "https://mail.%8ample.com";
    const ManualClock clock(fromUnixSeconds(1700000000));
    std::vector<Item> items =
        Importer::importCSV("url,username,password\n" + url + ",ana,pw\n", "V", clock);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Imported login");
    Item login = ItemProjection::newLogin("V", clock.now());
    login.urls = {url};
    EXPECT_EQ(ItemProjection::defaultTitle(login), "New login");
}

TEST(Regression, RepliesOutsideHttpAreRefused) {
    // Statuses above 599, four digits read as three, and a Content-Length
    // that is not one number used to pass as a reply.
    for (const char* bytes : {
             "HTTP/1.1 600 Beyond\r\n\r\n",
             "HTTP/1.1 999 Beyond\r\n\r\n",
             "HTTP/1.1 2000 OK\r\n\r\n",
             "HTTP/1.1 200 OK\r\nContent-Length: 2x\r\n\r\nxx",
             "HTTP/1.1 200 OK\r\nContent-Length: 1, 1\r\n\r\nx",
             "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nxx",
         }) {
        HttpClient::Result result = HttpClient::parseReply(bytes);
        EXPECT_EQ(result.error, "The reply is not HTTP") << bytes;
        EXPECT_EQ(result.status, 0) << bytes;
    }
}

}  // namespace
