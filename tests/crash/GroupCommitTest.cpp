// Changes from many clients at once may share one save, and each is answered
// only once its own is on disk: killed right after the last answer, the app
// leaves every answered item in the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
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

// Another process (an import) saving while the app writes change after change:
// the app never lets the file lock go between a write and the next one it
// seals, so neither side's changes are written over. The import waits for the
// burst to pause.
TEST(GroupCommit, AnotherProcessSavingBetweenWritesLosesNothing) {
    TestHome home;
    std::string secretKey = initVault(home);
    unsigned short port = crashtest::freePort();
    auto server = serve(home, {"--port", std::to_string(port)});
    std::string token = crashtest::pairOverHttp(*server, port);

    const int clients = 4, changes = 40, imports = 3;
    std::vector<std::set<std::string>> answered(clients);
    std::vector<std::thread> posting;
    for (int client = 0; client < clients; ++client)
        posting.emplace_back([&, client] {
            for (int n = 0; n < changes; ++n) {
                Json body{
                    {"title", "Client " + std::to_string(client) + " item " + std::to_string(n)}};
                HttpReply reply = http("POST", "/v1/items", JsonText::compact(body), token, port);
                ASSERT_EQ(reply.status, 201) << reply.body;
                answered[client].insert(JsonText::parse(reply.body).at("id").get<std::string>());
            }
        });
    for (int i = 0; i < imports; ++i) {
        std::string csv = home.path() + "/import-" + std::to_string(i) + ".csv";
        std::ofstream(csv) << "title,url,username,password\nImported " << i
                           << ",https://import.example," << i << "@example.com,pw-" << i << "\n";
        RunResult result = palisor(home, {"import", csv, "--password-stdin"}, testPassword + "\n");
        EXPECT_EQ(result.status, 0) << result.err;
    }
    for (std::thread& thread : posting)
        thread.join();
    server->signal(SIGTERM);
    ASSERT_EQ(server->wait(), 0);

    std::unique_ptr<VaultStore> store;
    ASSERT_NO_THROW(store = VaultStore::unlock(home.vaultPath(), testPassword, secretKey));
    for (int i = 0; i < imports; ++i)
        EXPECT_EQ(store->matching("Imported " + std::to_string(i)).size(), 1u)
            << "import " << i << " was written over";
    for (const std::set<std::string>& ids : answered) {
        EXPECT_EQ(ids.size(), std::size_t(changes));
        for (const std::string& id : ids)
            EXPECT_TRUE(store->item(id)) << id << " was answered 201 but is not in the file";
    }
}
