// Pairing-code attempts over the real server: one turn a second for all
// connections together, attempts that cannot have a turn soon refused at
// once without being checked, and attempts of clients that left never checked.
#include <gtest/gtest.h>

#include "tests/server/PairingGuess.h"
#include "tests/server/ServerHarness.h"

using servertest::codeAttempt;
using servertest::Reply;
using servertest::ServerHarness;

namespace {

// Attempts that fill every turn within PairingGuard::longestWait.
constexpr std::size_t turnsAhead = PairingGuard::longestWait / PairingGuard::interval + 1;

}  // namespace

TEST(PairingGuess, AttemptsTakeTurnsAndOnlyCheckedCodesAreCalledWrong) {
    ServerHarness h;
    std::string token = h.pair();
    std::string code = h.server->registry().pairingCode();

    // Wrong codes that fill the turns: the first is checked at once, the
    // others wait. The client of the last one leaves.
    Reply first = h.send(codeAttempt("guess"));
    EXPECT_EQ(first.status, 401);
    std::vector<std::shared_ptr<ServerHarness::Pending>> guesses;
    for (std::size_t i = 1; i < turnsAhead; ++i) {
        guesses.push_back(h.start(codeAttempt("guess " + std::to_string(i))));
        ASSERT_TRUE(h.runUntil([&] { return h.server->pairingAttemptsWaiting() == i; }));
    }
    guesses.back()->socket.close();
    guesses.pop_back();

    // Nothing else waits for them.
    EXPECT_EQ(h.request("GET", "/v1/status").status, 200);
    EXPECT_EQ(h.call(token, "GET", "/v1/items").status, 200);

    // The right code finds no turn free soon: refused at once, unchecked,
    // with how long to wait.
    Reply refused = h.send(codeAttempt(code));
    EXPECT_EQ(refused.status, 429) << refused.raw;
    ASSERT_NE(refused.header("Retry-After"), nullptr);
    std::string wait = *refused.header("Retry-After");
    EXPECT_GE(std::stoi(wait), 1);
    EXPECT_EQ(refused.error(), "Too many pairing attempts. Wait " + wait +
                                   (wait == "1" ? " second" : " seconds") + " and try again.");
    EXPECT_EQ(h.host->refusals, std::vector<std::size_t>{1});
    EXPECT_EQ(guesses.size() + 2, static_cast<std::size_t>(ClientRegistry::maxFailedAttempts));

    // Every wrong answer is one checked wrong code; the attempt whose client
    // left was never checked (it would have been the fifth and changed the code).
    ASSERT_TRUE(h.runUntil([&] { return h.server->pairingAttemptsWaiting() == 0; },
                           std::chrono::seconds(10)));
    for (auto& guess : guesses) {
        ASSERT_TRUE(h.runUntil([&] { return guess->done; }));
        EXPECT_EQ(guess->reply().status, 401);
        EXPECT_EQ(guess->reply().error(), servertest::wrongCodeMessage);
    }
    EXPECT_EQ(h.server->registry().failedAttempts(), static_cast<int>(guesses.size()) + 1);
    EXPECT_EQ(h.server->registry().pairingCode(), code);
    EXPECT_EQ(h.server->registry().clients().size(), 1u);

    // Its turn come, the right code pairs.
    Reply paired;
    ASSERT_TRUE(h.runUntil(
        [&] {
            paired = h.send(codeAttempt(code));
            return paired.status != 429;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(paired.status, 200) << paired.raw;
}

TEST(PairingGuess, ANewCodeOrAPairingStartsAfresh) {
    ServerHarness h;
    EXPECT_EQ(h.send(codeAttempt("guess")).status, 401);
    std::vector<std::shared_ptr<ServerHarness::Pending>> guesses;
    for (std::size_t i = 1; i < turnsAhead; ++i)
        guesses.push_back(h.start(codeAttempt("guess " + std::to_string(i))));
    ASSERT_TRUE(h.runUntil([&] { return h.server->pairingAttemptsWaiting() == turnsAhead - 1; }));
    EXPECT_EQ(h.send(codeAttempt("one too many")).status, 429);

    h.server->newPairingCode();
    Reply paired = h.send(codeAttempt(h.server->registry().pairingCode()));
    EXPECT_EQ(paired.status, 200) << paired.raw;
    // The pairing itself starts afresh too.
    Reply next = h.send(codeAttempt(h.server->registry().pairingCode()));
    EXPECT_EQ(next.status, 200) << next.raw;
}
