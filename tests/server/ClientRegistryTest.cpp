// Pairing by code and by request, authentication and the clients file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/common/Unicode.h"
#include "core/crypto/VaultCrypto.h"
#include "core/server/ClientRegistry.h"
#include "tests/server/ServerHarness.h"

using servertest::fixedStart;
using servertest::TempDir;
using State = PairRequest::Status::State;

namespace {

// A file that cannot be opened reads as an empty string, since nothing is copied into the stream.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Changes only the first digit and keeps six characters, so only the value is wrong. For example
// 409123 becomes 509123, and 912345 wraps to 012345.
std::string wrongCode(const std::string& code) {
    std::string wrong = code;
    wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
    return wrong;
}

// The registry keeps its clients file in a temporary directory. It reads time from a manual clock,
// so stored times and expiry are exact.
struct RegistryTest : ::testing::Test {
    TempDir dir;
    ManualClock clock{fixedStart()};
    ClientRegistry registry{dir.path, clock};
};

}  // namespace

TEST_F(RegistryTest, CodeIsSixDigitsAndSingleUse) {
    // Find a code with a leading zero: it pairs only when sent with it.
    for (int i = 0; i < 1000 && registry.pairingCode()[0] != '0'; ++i)
        registry.regenerateCode();
    std::string code = registry.pairingCode();
    ASSERT_EQ(code.size(), 6u);
    ASSERT_EQ(code[0], '0');
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);

    // The code without its leading zero is refused, which shows codes are compared as
    // six-character text and not as numbers.
    EXPECT_FALSE(registry.pair(code.substr(1), "psr", APIClient::Kind::cli));
    auto token = registry.pair(code, "psr", APIClient::Kind::cli);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 43u);
    EXPECT_NE(registry.pairingCode(), code);  // used up (a repeat is a 1-in-a-million draw)

    ASSERT_EQ(registry.clients().size(), 1u);
    const APIClient& client = registry.clients()[0];
    EXPECT_EQ(client.name, "psr");
    EXPECT_EQ(client.kind, APIClient::Kind::cli);
    // The registry keeps only the SHA-256 hex of the token, never the token itself.
    EXPECT_EQ(client.tokenHash, VaultCrypto::sha256Hex(*token));
    EXPECT_EQ(client.createdAt, fixedStart());
    // No use is recorded until the first successful authenticate.
    EXPECT_FALSE(client.lastUsedAt);
}

TEST_F(RegistryTest, FifthWrongCodeReplacesTheCode) {
    std::string code = registry.pairingCode();
    // Attempts one to four are counted and leave the code unchanged.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_FALSE(registry.pair(wrongCode(code), "x", APIClient::Kind::agent));
        EXPECT_EQ(registry.failedAttempts(), i);
        EXPECT_EQ(registry.pairingCode(), code);
    }
    // The fifth wrong attempt resets the count to zero, replaces the code and pairs nothing.
    EXPECT_FALSE(registry.pair(wrongCode(code), "x", APIClient::Kind::agent));
    EXPECT_EQ(registry.failedAttempts(), 0);
    EXPECT_TRUE(registry.clients().empty());
}

TEST_F(RegistryTest, NamesAreCutToSixtyCharacters) {
    std::string name;
    for (int i = 0; i < 70; ++i)
        name += "e\u0301";  // two scalars, one character each
    auto token = registry.pair(registry.pairingCode(), name, APIClient::Kind::cli);
    ASSERT_TRUE(token);
    EXPECT_EQ(Unicode::graphemeCount(registry.clients()[0].name), 60u);
    EXPECT_EQ(registry.clients()[0].name, Unicode::graphemePrefix(name, 60));

    // A pairing request cuts the name the same way, and the approved client gets the cut name.
    PairRequest request = *registry.request(name, APIClient::Kind::browserExtension);
    EXPECT_EQ(request.name, registry.clients()[0].name);
    ASSERT_TRUE(registry.approve(request.id));
    EXPECT_EQ(registry.clients()[1].name, registry.clients()[0].name);
}

TEST_F(RegistryTest, ApprovedRequestHandsOutItsTokenOnce) {
    PairRequest request = *registry.request("Chrome", APIClient::Kind::browserExtension);
    EXPECT_EQ(request.status.state, State::pending);
    EXPECT_EQ(registry.poll(request.id)->state, State::pending);

    // Approval creates the client at once. The token waits in the request until polled.
    auto token = registry.approve(request.id);
    ASSERT_TRUE(token);
    EXPECT_FALSE(registry.approve(request.id));  // no longer pending
    // After 100 seconds the request is still present, well inside the 180-second limit.
    clock.advance(std::chrono::seconds(100));
    auto status = registry.poll(request.id);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (PairRequest::Status{State::approved, *token}));
    // The first poll after approval hands out the token and removes the request, so a second poll
    // finds nothing.
    EXPECT_FALSE(registry.poll(request.id));
    ASSERT_EQ(registry.clients().size(), 1u);
    EXPECT_EQ(registry.clients()[0].kind, APIClient::Kind::browserExtension);
    EXPECT_TRUE(registry.authenticate(*token));
}

TEST_F(RegistryTest, DenyingAnApprovedRequestKeepsTheClient) {
    PairRequest request = *registry.request("Chrome", APIClient::Kind::browserExtension);
    auto token = registry.approve(request.id);
    // Denying after approval changes only the request's state. The client made on approval stays
    // and still authenticates.
    registry.deny(request.id);
    EXPECT_EQ(registry.poll(request.id)->state, State::denied);
    EXPECT_EQ(registry.poll(request.id)->state, State::denied);  // stays until purged
    EXPECT_TRUE(registry.authenticate(*token));
    registry.deny("00000000-0000-0000-0000-000000000000");  // ignored
}

TEST_F(RegistryTest, NewRequestsPurgeOnesOlderThan180Seconds) {
    PairRequest old = *registry.request("old", APIClient::Kind::browserExtension);
    clock.advance(std::chrono::seconds(180));
    PairRequest middle = *registry.request("middle", APIClient::Kind::browserExtension);
    // Old is exactly 180 seconds old here and survives. One second later the next request purges
    // it, while middle is then only one second old.
    EXPECT_TRUE(registry.poll(old.id));  // exactly 180 seconds is not older
    clock.advance(std::chrono::seconds(1));
    registry.request("new", APIClient::Kind::browserExtension);
    EXPECT_FALSE(registry.poll(old.id));
    EXPECT_TRUE(registry.poll(middle.id));
    clock.advance(std::chrono::hours(1));
    EXPECT_TRUE(registry.poll(middle.id));  // nothing purges without a new request
}

TEST_F(RegistryTest, AtMostSixteenRequestsWaitAndARepeatReplacesTheOlder) {
    using Kind = APIClient::Kind;
    PairRequest first = *registry.request("Chrome", Kind::browserExtension);
    // Same name and same kind, so the newer request replaces the first.
    PairRequest again = *registry.request("Chrome", Kind::browserExtension);
    EXPECT_FALSE(registry.poll(first.id)) << "the repeat replaces the older request";
    EXPECT_TRUE(registry.poll(again.id));
    // Same name but another kind does not count as a repeat, so two requests wait.
    PairRequest otherKind = *registry.request("Chrome", Kind::agent);
    EXPECT_TRUE(registry.poll(again.id));
    EXPECT_EQ(registry.requests().size(), 2u);

    // An approved request waits for its client to collect the token: kept.
    ASSERT_TRUE(registry.approve(otherKind.id));
    // A repeat of an approved request adds a new one and leaves the approved one, with its token,
    // in place.
    EXPECT_TRUE(registry.request("Chrome", Kind::agent));
    EXPECT_EQ(registry.poll(otherKind.id)->state, State::approved);

    auto waiting = [&] {
        return static_cast<std::size_t>(
            std::count_if(registry.requests().begin(), registry.requests().end(),
                          [](const PairRequest& r) { return r.status.state == State::pending; }));
    };
    // Only pending requests count toward the limit, so the approved request does not use up a
    // slot.
    for (int i = 0; waiting() < ClientRegistry::maxWaitingRequests; ++i)
        ASSERT_TRUE(registry.request("client " + std::to_string(i), Kind::browserExtension));
    clock.advance(std::chrono::seconds(30));
    EXPECT_FALSE(registry.request("one more", Kind::browserExtension));
    // All waiting requests were made at the start and the clock is now at 30 seconds. The oldest
    // is purged once it is more than 180 seconds old, at 181 seconds, so 181 − 30 = 151 seconds
    // remain.
    EXPECT_EQ(registry.requestRetryAfter(), std::chrono::seconds(151));
    // A repeat still replaces, a decided request no longer waits, and expiry frees room.
    EXPECT_TRUE(registry.request("client 5", Kind::browserExtension));
    registry.deny(again.id);
    EXPECT_TRUE(registry.request("one more", Kind::browserExtension));
    EXPECT_FALSE(registry.request("and another", Kind::browserExtension));
    // The clock is now at 181 seconds, so every request made at the start is purged by the next
    // request, approved and denied ones included. Client 5, one more and and another remain, which
    // makes three.
    clock.advance(std::chrono::seconds(151));
    EXPECT_TRUE(registry.request("and another", Kind::browserExtension));
    EXPECT_EQ(registry.requests().size(), 3u);
}

TEST_F(RegistryTest, AuthenticationRecordsUseAndPersists) {
    auto token = registry.pair(registry.pairingCode(), "psr", APIClient::Kind::cli);
    // Both an empty token and a token with an extra character are refused.
    EXPECT_FALSE(registry.authenticate(""));
    EXPECT_FALSE(registry.authenticate(*token + "x"));
    clock.advance(std::chrono::seconds(42));
    // A snapshot taken right after pairing, to show that authenticate does not write the file.
    std::string paired = readFile(registry.filePath());
    auto client = registry.authenticate(*token);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->lastUsedAt, fixedStart() + std::chrono::seconds(42));
    // The time waits in memory: the request is not kept waiting for the disk.
    EXPECT_TRUE(registry.hasUnsavedUse());
    EXPECT_EQ(readFile(registry.filePath()), paired);
    registry.saveUse();
    EXPECT_FALSE(registry.hasUnsavedUse());

    std::string file = readFile(registry.filePath());
    EXPECT_EQ(file.find(*token), std::string::npos);  // only the hash is stored
    Json saved = Json::parse(file);
    ASSERT_EQ(saved.size(), 1u);
    // The two times are the fixed start and the fixed start plus the 42 seconds advanced above,
    // written as UTC text.
    Json expected = {{"createdAt", "2026-01-01T00:00:00Z"},
                     {"id", client->id},
                     {"kind", "cli"},
                     {"lastUsedAt", "2026-01-01T00:00:42Z"},
                     {"name", "psr"},
                     {"tokenHash", VaultCrypto::sha256Hex(*token)}};
    EXPECT_EQ(saved[0], expected);
    EXPECT_EQ(file, saved.dump());  // compact

    // A new registry (the next app start) knows the client.
    ClientRegistry reopened(dir.path, clock);
    EXPECT_EQ(reopened.clients(), registry.clients());
    EXPECT_TRUE(reopened.authenticate(*token));

    // Revoking writes at once, so the file holds an empty array.
    registry.revoke(client->id);
    EXPECT_FALSE(registry.authenticate(*token));
    EXPECT_EQ(readFile(registry.filePath()), "[]");
}

// An unreadable file means no clients, but it is kept beside the new one for
// the user to look into, never written over.
TEST_F(RegistryTest, AnUndecodableFileIsMovedAsideAndMeansNoClients) {
    auto token = registry.pair(registry.pairingCode(), "psr", APIClient::Kind::cli);
    EXPECT_EQ(registry.damage(), "");
    Json saved = Json::parse(readFile(registry.filePath()));
    // A copy of the real entry with an unknown kind. One bad entry makes the whole file
    // undecodable, not just that entry.
    Json second = saved[0];
    second["kind"] = "robot";
    saved.push_back(second);
    // The aside name carries the clock's time, so with the manual clock it is known in advance.
    const std::string aside = registry.filePath() + ".damaged-2026-01-01T000000Z";
    // Two kinds of damage: valid JSON with a bad entry, and text that is not JSON at all.
    for (const std::string& damaged : {saved.dump(), std::string("not json")}) {
        std::ofstream(registry.filePath()) << damaged;
        ClientRegistry reread(dir.path, clock);
        EXPECT_TRUE(reread.clients().empty());
        EXPECT_NE(reread.damage().find("moved to " + aside), std::string::npos) << reread.damage();
        EXPECT_EQ(readFile(aside), damaged);
        // The file was moved and not copied. The original path is free until the next write.
        EXPECT_FALSE(std::filesystem::exists(registry.filePath()));
        ASSERT_TRUE(reread.pair(reread.pairingCode(), "psr", APIClient::Kind::cli));
        // Pairing writes a fresh clients file and leaves the damaged copy untouched.
        EXPECT_EQ(readFile(aside), damaged);
        // Removing the aside copy keeps the second round's checks from passing on the first
        // round's copy.
        std::filesystem::remove(aside);
    }
    // A missing file is no damage.
    std::filesystem::remove(registry.filePath());
    EXPECT_EQ(ClientRegistry(dir.path, clock).damage(), "");
}

TEST(ClientRegistry, WritesItsDirectoryWhenMissing) {
    TempDir dir;
    // Built without a clock. The test only needs the two missing directory levels to be created
    // when the first pairing writes the file.
    ClientRegistry registry(dir.path + "/a/b");
    ASSERT_TRUE(registry.pair(registry.pairingCode(), "psr", APIClient::Kind::cli));
    EXPECT_EQ(Json::parse(readFile(dir.path + "/a/b/clients.json")).size(), 1u);
}
