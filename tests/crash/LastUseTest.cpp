// Last-use times of items and clients wait in memory for a second at most:
// each way the vault gets locked or the app stops writes them first, and
// left alone they reach the disk by themselves.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "CrashSupport.h"
#include "HostHarness.h"
#include "core/common/Json.h"
#include "core/vault/VaultStore.h"

using namespace std::chrono_literals;

namespace {

struct Ending {
    const char* name;
    // Locks the vault or stops the app, and returns once that is done.
    std::function<void(const TestHome&, Process&)> act;
};

void lockedAfter(Process& server, const std::function<void()>& lock) {
    std::size_t from = server.out().size();
    lock();
    ASSERT_TRUE(server.waitFor("Locked.", false, from));
}

void stoppedBy(Process& server, const std::function<void()>& stop) {
    stop();
    ASSERT_EQ(server.wait(), 0) << server.err();
}

const Ending endings[] = {
    {"console lock",
     [](const TestHome&, Process& server) { lockedAfter(server, [&] { server.send("lock"); }); }},
    {"palisor lock",
     [](const TestHome& home, Process&) { ASSERT_EQ(palisor(home, {"lock"}).out, "Locked.\n"); }},
    {"SIGUSR1", [](const TestHome&,
                   Process& server) { lockedAfter(server, [&] { server.signal(SIGUSR1); }); }},
    {"quit",
     [](const TestHome&, Process& server) { stoppedBy(server, [&] { server.send("quit"); }); }},
    {"SIGTERM",
     [](const TestHome&, Process& server) { stoppedBy(server, [&] { server.signal(SIGTERM); }); }},
    {"SIGINT",
     [](const TestHome&, Process& server) { stoppedBy(server, [&] { server.signal(SIGINT); }); }},
};

struct LastUse {
    bool item = false, client = false;
};

LastUse onDisk(const TestHome& home, const std::string& secretKey, const std::string& itemId) {
    LastUse found;
    auto store = VaultStore::unlock(home.vaultPath(), testPassword, secretKey);
    const Item* item = store->item(itemId);
    found.item = item && item->lastUsedAt.has_value();
    Json clients =
        JsonText::parse(FileSystem::real().read(home.palisorDirectory() + "/clients.json"));
    for (const Json& client : clients)
        if (client.at("name") == "crash test") found.client = client.contains("lastUsedAt");
    return found;
}

struct Served {
    TestHome home;
    std::string secretKey = initVault(home);
    unsigned short port = crashtest::freePort();
    std::unique_ptr<Process> server = serve(home, {"--port", std::to_string(port)});
    std::string token = crashtest::pairOverHttp(*server, port);

    // Reads the first item, which sets its last-use time and the client's;
    // the item's id.
    std::string readOne() {
        HttpReply listed = http("GET", "/v1/items?q=", "", token, port);
        EXPECT_EQ(listed.status, 200) << listed.body;
        std::string id = JsonText::parse(listed.body).at(0).at("id").get<std::string>();
        HttpReply read = http("GET", "/v1/items/" + id, "", token, port);
        EXPECT_EQ(read.status, 200) << read.body;
        return id;
    }
};

}  // namespace

TEST(LastUse, IsOnDiskOnceTheVaultIsLockedOrTheAppStops) {
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        Served served;
        std::string id = served.readOne();
        ending.act(served.home, *served.server);
        LastUse after = onDisk(served.home, served.secretKey, id);
        EXPECT_TRUE(after.item);
        EXPECT_TRUE(after.client);
    }
}

TEST(LastUse, ReachesTheDiskShortlyWithoutALock) {
    Served served;
    std::string id = served.readOne();
    // No bound on how soon: only that it comes, while the vault stays open.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    LastUse found;
    while (std::chrono::steady_clock::now() < deadline) {
        found = onDisk(served.home, served.secretKey, id);
        if (found.item && found.client) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(found.item);
    EXPECT_TRUE(found.client);
    EXPECT_TRUE(served.server->running());
}
