// Pairing-code attempts over the real server: one queue for every
// connection, a wrong code answered late, and attempts beyond the queue
// turned away without being checked.
#include <gtest/gtest.h>

#include "tests/server/PairingGuess.h"
#include "tests/server/ServerHarness.h"

using servertest::codeAttempt;
using servertest::Reply;
using servertest::ServerHarness;
using std::chrono::steady_clock;

TEST(PairingGuess, AttemptsWaitInOneQueueAndThoseBeyondItAreNotChecked) {
    ServerHarness h;
    std::string token = h.pair();
    std::string code = h.server->registry().pairingCode();

    auto start = steady_clock::now();
    Reply first = h.send(codeAttempt("not the code"));
    EXPECT_GE(steady_clock::now() - start, CodeAttemptQueue::firstDelay);
    EXPECT_EQ(first.status, 401);
    EXPECT_EQ(first.error(), servertest::wrongCodeMessage);

    // The next wrong code is held for two seconds; the 63 after it wait their turn.
    std::vector<std::shared_ptr<ServerHarness::Pending>> guesses;
    for (std::size_t i = 0; i < CodeAttemptQueue::capacity; ++i)
        guesses.push_back(h.start(codeAttempt("guess " + std::to_string(i))));
    ASSERT_TRUE(
        h.runUntil([&] { return h.server->codeAttemptsHeld() == CodeAttemptQueue::capacity; }));

    // Nothing else waits for them.
    EXPECT_EQ(h.request("GET", "/v1/status").status, 200);
    EXPECT_EQ(h.call(token, "GET", "/v1/items").status, 200);
    EXPECT_EQ(h.request("POST", "/v1/pair", R"({"kind":"extension"})").status, 202);

    // The right code finds the queue full: it gets the wrong-code answer at
    // once, byte for byte, and is never checked.
    Reply beyond = h.send(codeAttempt(code));
    EXPECT_EQ(beyond.raw, first.raw);
    EXPECT_EQ(h.server->registry().clients().size(), 1u);
    EXPECT_EQ(h.server->registry().pairingCode(), code);
    EXPECT_EQ(h.server->registry().failedAttempts(), 2);
}
