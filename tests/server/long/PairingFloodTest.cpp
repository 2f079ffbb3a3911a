// Guessing the pairing code at full speed from many connections against the
// real server: about one code is checked a second, whatever the number of
// guessers, every attempt is answered within seconds, and other clients are
// served meanwhile.
#include <gtest/gtest.h>

#include <thread>

#include "tests/server/PairingGuess.h"
#include "tests/server/ServerHarness.h"

using servertest::codeAttempt;
using servertest::Reply;
using servertest::ServerHarness;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Guessers on as many connections, each sending its next guess the moment
// it has an answer (a quarter of a second after a refusal), for ten seconds.
TEST(PairingFlood, GuessingAtFullSpeedHasAboutOneCodeCheckedASecond) {
    constexpr int guessers = 48;
    constexpr auto window = 10s;
    ServerHarness h;
    h.pair();
    std::uint16_t port = h.server->boundPort();

    asio::io_context clients;
    int wrongAnswers = 0, refusedAnswers = 0, otherAnswers = 0;
    int statusAnswers = 0, statusFailures = 0;
    Steady::duration longestAnswer{};
    std::function<void(int)> guess = [&](int n) {
        auto sent = Steady::now();
        servertest::fetchAsync(
            clients, port, codeAttempt("guess " + std::to_string(n)), [&, n, sent](Reply reply) {
                longestAnswer = std::max(longestAnswer, Steady::now() - sent);
                if (reply.status == 401)
                    ++wrongAnswers;
                else if (reply.status == 429)
                    ++refusedAnswers;
                else
                    ++otherAnswers;
                if (reply.status != 429) return guess(n + guessers);
                // A short pause, so that the test does not use
                // up the computer's ports.
                auto pause = std::make_shared<asio::steady_timer>(clients, 250ms);
                pause->async_wait([&, n, pause](std::error_code) { guess(n + guessers); });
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
    EXPECT_LE(wrongAnswers, window / PairingGuard::interval + 1);
    EXPECT_GE(refusedAnswers, guessers);
    EXPECT_EQ(otherAnswers, 0);
    EXPECT_LT(longestAnswer, 10s) << "an attempt must be answered well inside psr's timeout";
    EXPECT_EQ(h.server->registry().clients().size(), 1u);
    EXPECT_GE(statusAnswers, 10);  // of about a hundred
    EXPECT_EQ(statusFailures, 0);
    // The host heard of the refusals, not once per attempt.
    ASSERT_FALSE(h.host->refusals.empty());
    EXPECT_LE(h.host->refusals.size(), 2u);
}
