// Guessing the pairing code against the real server: the delays a wrong code
// costs, and what guessing at full speed from many connections yields.
#include <gtest/gtest.h>

#include <thread>

#include "tests/server/PairingGuess.h"
#include "tests/server/ServerHarness.h"

using servertest::codeAttempt;
using servertest::Reply;
using servertest::ServerHarness;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(PairingFlood, EachWrongCodeInARowWaitsLongerUntilAPairing) {
    ServerHarness h;
    auto timed = [&h](const std::string& code) {
        auto start = Steady::now();
        Reply reply = h.send(codeAttempt(code));
        return std::make_pair(reply, Steady::now() - start);
    };
    for (auto least : {1s, 2s, 4s}) {
        auto [reply, took] = timed("wrong");
        EXPECT_EQ(reply.status, 401);
        EXPECT_GE(took, least);
    }
    // The registry's own count goes on as before: the code is kept until the fifth.
    EXPECT_EQ(h.server->registry().failedAttempts(), 3);

    auto [paired, _] = timed(h.server->registry().pairingCode());
    EXPECT_EQ(paired.status, 200);
    auto [again, took] = timed("wrong");
    EXPECT_EQ(again.status, 401);
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 4s) << "a pairing starts the delays over";
}

// Guessers on as many connections, each sending its next guess the moment
// it has an answer, for ten seconds. They stay within the queue: attempts
// beyond it are turned away unchecked (see PairingGuessTest).
TEST(PairingFlood, GuessingAtFullSpeedGetsAtMostOneWrongCodeAnswerASecond) {
    constexpr int guessers = 48;
    constexpr auto window = 10s;
    ServerHarness h;
    h.pair();
    std::uint16_t port = h.server->boundPort();

    asio::io_context clients;
    int wrongAnswers = 0, otherAnswers = 0, statusAnswers = 0, statusFailures = 0;
    std::function<void(int)> guess = [&](int n) {
        servertest::fetchAsync(clients, port, codeAttempt("guess " + std::to_string(n)),
                               [&, n](Reply reply) {
                                   ++(reply.status == 401 ? wrongAnswers : otherAnswers);
                                   guess(n + guessers);
                               });
    };
    for (int n = 0; n < guessers; ++n)
        guess(n);
    // Another client asks for the status every 100 ms meanwhile.
    asio::steady_timer every(clients);
    std::function<void()> probe = [&] {
        servertest::fetchAsync(
            clients, port, servertest::rawRequest("GET", "/v1/status"),
            [&](Reply reply) { ++(reply.status == 200 ? statusAnswers : statusFailures); });
        every.expires_after(100ms);
        every.async_wait([&](std::error_code error) {
            if (!error) probe();
        });
    };
    probe();

    auto end = Steady::now() + window;
    std::thread clientThread([&] { clients.run_until(end); });
    h.runUntil([&] { return Steady::now() >= end; }, window + 1s);
    clientThread.join();

    EXPECT_GE(wrongAnswers, 1);
    EXPECT_LE(wrongAnswers, window / 1s);
    EXPECT_EQ(otherAnswers, 0);
    EXPECT_EQ(h.server->registry().clients().size(), 1u);
    EXPECT_GE(statusAnswers, 10);  // of about a hundred
    EXPECT_EQ(statusFailures, 0);
}
