// Changes from many clients at once may share one save, and each is answered
// only once its own is on disk: killed right after the last answer, the app
// leaves every answered item in the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <thread>

#include "CrashSupport.h"
#include "HostHarness.h"
#include "core/common/Json.h"
#include "core/vault/VaultStore.h"

TEST(GroupCommit, EveryAnsweredChangeIsOnDiskWhenKilledRightAfter) {
    TestHome home;
    std::string secretKey = initVault(home);
    unsigned short port = crashtest::freePort();
    std::string token;
    std::set<std::string> answered;
    const int clients = 8;

    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto server = serve(home, {"--port", std::to_string(port)});
        if (token.empty()) token = crashtest::pairOverHttp(*server, port);
        std::vector<HttpReply> replies(clients);
        std::vector<std::thread> posting;
        for (int client = 0; client < clients; ++client)
            posting.emplace_back([&, client] {
                Json body{{"title",
                           "Round " + std::to_string(round) + " client " + std::to_string(client)},
                          {"password", "pw-" + std::to_string(client)}};
                replies[client] = http("POST", "/v1/items", JsonText::compact(body), token, port);
            });
        for (std::thread& thread : posting)
            thread.join();
        server->signal(SIGKILL);
        ASSERT_EQ(server->wait(), 128 + SIGKILL);

        for (const HttpReply& reply : replies) {
            ASSERT_EQ(reply.status, 201) << reply.body;
            answered.insert(JsonText::parse(reply.body).at("id").get<std::string>());
        }
        std::unique_ptr<VaultStore> store;
        ASSERT_NO_THROW(store = VaultStore::unlock(home.vaultPath(), testPassword, secretKey));
        for (const std::string& id : answered)
            EXPECT_TRUE(store->item(id)) << id << " was answered 201 but is not in the file";
    }
    EXPECT_EQ(answered.size(), std::size_t(5 * clients));
}
