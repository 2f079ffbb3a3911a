#pragma once
// Shared pieces of the crash tests: the random moments at which programs are
// killed (seeded, the seed shown on failure), a loopback port nobody uses,
// pairing with palisor serve, and the temporary files of atomic writes.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HostHarness.h"
#include "core/common/FileSystem.h"
#include "core/common/Json.h"

namespace crashtest {

// How many times each kind of program is killed.
inline constexpr int kills = 50;

// Random moments, from a seed printed with every failure so that a failing
// sequence can be looked at again (set PALISOR_CRASH_SEED to repeat one).
class Moments {
  public:
    Moments() : seed_(chooseSeed()), random_(seed_) {}
    std::uint64_t seed() const { return seed_; }
    // A pause of 0 to `longest`.
    std::chrono::microseconds upTo(std::chrono::microseconds longest) {
        return std::chrono::microseconds(
            std::uniform_int_distribution<std::int64_t>(0, longest.count())(random_));
    }
    void sleepUpTo(std::chrono::microseconds longest) {
        std::this_thread::sleep_for(upTo(longest));
    }

  private:
    static std::uint64_t chooseSeed() {
        if (const char* given = std::getenv("PALISOR_CRASH_SEED")) return std::stoull(given);
        return std::random_device{}();
    }
    std::uint64_t seed_;
    std::mt19937_64 random_;
};

// A port on 127.0.0.1 that nothing listens on at the moment.
inline unsigned short freePort() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io,
                                     asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// Pairs a client with the code `server` shows; its token.
inline std::string pairOverHttp(Process& server, unsigned short port) {
    Json body{
        {"code", server.lineAfter("Pairing code: ")}, {"kind", "cli"}, {"name", "crash test"}};
    HttpReply reply = http("POST", "/v1/pair", JsonText::compact(body), "", port);
    if (reply.status != 200) throw std::runtime_error("pairing failed: " + reply.body);
    return JsonText::parse(reply.body).at("token").get<std::string>();
}

// The temporary files that atomic writes of `file` left beside it.
inline std::vector<std::string> temporariesOf(const std::string& file) {
    std::vector<std::string> found;
    for (const std::string& name : FileSystem::real().list(FileSystem::directoryOf(file)))
        if (FileSystem::temporaryOwner(file, name) > 0) found.push_back(name);
    return found;
}

}  // namespace crashtest
