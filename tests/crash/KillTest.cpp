// Programs that change the vault, killed with SIGKILL at random moments:
// whatever a client was told is saved survives, and the file on disk is
// always a whole vault, the one before the change or the one after it. Reads
// going on meanwhile may lose their last-use times, and nothing else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "CrashSupport.h"
#include "HostHarness.h"
#include "core/common/Json.h"
#include "core/exchange/Importer.h"
#include "core/vault/VaultStore.h"

using namespace std::chrono_literals;
using crashtest::Moments;

namespace {

// Logins "Imported 1" … "Imported <rows>" as a CSV file holds them.
std::string loginsCsv(int rows) {
    std::string text = "title,username,password,notes\n";
    for (int row = 1; row <= rows; ++row) {
        std::string n = std::to_string(row);
        text += "Imported " + n + ",user" + n + "@example.com,pass-" + n +
                ",a note long enough to make the vault a few hundred bytes bigger per row\n";
    }
    return text;
}

std::unique_ptr<VaultStore> unlockVault(const std::string& path, const std::string& secretKey) {
    return VaultStore::unlock(path, testPassword, secretKey);
}

// One client creating items one after the other until the server is gone.
struct Burst {
    std::mutex mutex;
    std::vector<std::string> created;     // ids answered 201
    std::vector<std::string> unexpected;  // any other answer

    void run(const std::string& token, unsigned short port, const std::string& prefix) {
        for (int i = 0;; ++i) {
            Json body{{"title", prefix + "." + std::to_string(i)},
                      {"username", "burst@example.com"},
                      {"password", "pw-" + std::to_string(i)}};
            HttpReply reply;
            try {
                reply = http("POST", "/v1/items", JsonText::compact(body), token, port);
            } catch (const std::exception&) {
                return;  // refused or reset: the server is gone
            }
            if (reply.status == 0) return;  // cut off before the answer
            std::lock_guard<std::mutex> guard(mutex);
            if (reply.status != 201) {
                unexpected.push_back(std::to_string(reply.status) + " " + reply.body);
                return;
            }
            created.push_back(JsonText::parse(reply.body).at("id").get<std::string>());
        }
    }

    // Reads the vault's items one after the other until the server is gone:
    // each read sets a last-use time, which may be lost, but never a change.
    void read(const std::string& token, unsigned short port) {
        try {
            HttpReply listed = http("GET", "/v1/items?q=", "", token, port);
            if (listed.status == 0) return;
            if (listed.status != 200) {
                std::lock_guard<std::mutex> guard(mutex);
                unexpected.push_back(std::to_string(listed.status) + " " + listed.body);
                return;
            }
            std::vector<std::string> ids;
            for (const Json& item : JsonText::parse(listed.body))
                ids.push_back(item.at("id").get<std::string>());
            for (std::size_t i = 0;; ++i) {
                HttpReply reply = http("GET", "/v1/items/" + ids[i % ids.size()], "", token, port);
                if (reply.status == 0) return;
                if (reply.status != 200) {
                    std::lock_guard<std::mutex> guard(mutex);
                    unexpected.push_back(std::to_string(reply.status) + " " + reply.body);
                    return;
                }
            }
        } catch (const std::exception&) {
            return;  // refused or reset: the server is gone
        }
    }
};

TEST(KilledServe, KeepsEveryItemItAnsweredFor) {
    TestHome home;
    std::string secretKey = initVault(home);
    Moments moments;
    SCOPED_TRACE("seed " + std::to_string(moments.seed()));
    unsigned short port = crashtest::freePort();
    std::string token;
    std::vector<std::string> answered;
    int midSave = 0;

    for (int round = 0; round < crashtest::kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each start unlocks the vault the last kill left, and the burst's
        // first answer shows that saving works again.
        auto server = serve(home, {"--port", std::to_string(port)});
        if (token.empty()) token = crashtest::pairOverHttp(*server, port);

        Burst burst;
        std::vector<std::thread> clients;
        for (int client = 0; client < 2; ++client)
            clients.emplace_back([&, client] {
                burst.run(token, port,
                          "Burst " + std::to_string(round) + "/" + std::to_string(client));
            });
        clients.emplace_back([&] { burst.read(token, port); });
        moments.sleepUpTo(300ms);
        server->signal(SIGKILL);
        ASSERT_EQ(server->wait(), 128 + SIGKILL);
        for (std::thread& client : clients)
            client.join();
        // A lost token (its clients file torn) or a failed save shows here.
        ASSERT_EQ(burst.unexpected, std::vector<std::string>{});
        answered.insert(answered.end(), burst.created.begin(), burst.created.end());
        if (!crashtest::temporariesOf(home.vaultPath()).empty()) ++midSave;

        std::unique_ptr<VaultStore> store;
        ASSERT_NO_THROW(store = unlockVault(home.vaultPath(), secretKey));
        std::set<std::string> stored;
        for (const Item& item : store->payload().items)
            stored.insert(item.id);
        std::vector<std::string> lost;
        for (const std::string& id : answered)
            if (!stored.count(id)) lost.push_back(id);
        ASSERT_EQ(lost, std::vector<std::string>{});
        // The writer's leftover is cleared by the unlock once the writer is gone.
        EXPECT_EQ(crashtest::temporariesOf(home.vaultPath()), std::vector<std::string>{});
        ASSERT_NO_THROW(store->save());
    }
    EXPECT_GT(answered.size(), 0u);
    std::cout << "serve killed " << crashtest::kills << " times, " << midSave
              << " of them with its temporary file on disk; " << answered.size()
              << " items answered 201, all kept; "
              << crashtest::temporariesOf(home.palisorDirectory() + "/clients.json").size()
              << " temporary clients files left behind\n";
}

TEST(KilledImport, LeavesTheOldOrTheNewVault) {
    TestHome home;
    std::string secretKey = initVault(home);
    Moments moments;
    SCOPED_TRACE("seed " + std::to_string(moments.seed()));
    const int rows = 500;
    std::string csv = home.path() + "/logins.csv";
    FileSystem::real().writeAtomically(csv, loginsCsv(rows));
    const std::string before = FileSystem::real().read(home.vaultPath());
    const VaultPayload old = unlockVault(home.vaultPath(), secretKey)->payload();

    // The old items unchanged, then every row in order, and nothing else changed.
    auto isImported = [&](const VaultPayload& payload) {
        if (payload.items.size() != old.items.size() + rows) return false;
        if (payload.vaults != old.vaults || payload.settings != old.settings) return false;
        for (std::size_t i = 0; i < payload.items.size(); ++i) {
            if (i < old.items.size() ? payload.items[i] != old.items[i]
                                     : payload.items[i].title !=
                                           "Imported " + std::to_string(i - old.items.size() + 1))
                return false;
        }
        return true;
    };
    auto startImport = [&] {
        auto process = std::make_unique<Process>(
            home, PALISOR_BINARY, std::vector<std::string>{"import", csv, "--password-stdin"});
        process->send(testPassword);
        return process;
    };

    // Left alone, an import takes up to this long (the longest of a few
    // runs: syncs vary); the kills fall anywhere within it and a little after.
    std::chrono::microseconds duration{0};
    for (int run = 0; run < 3; ++run) {
        FileSystem::real().writeAtomically(home.vaultPath(), before);
        auto started = std::chrono::steady_clock::now();
        auto whole = startImport();
        ASSERT_EQ(whole->wait(), 0) << whole->err();
        duration = std::max(duration, std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - started));
        ASSERT_TRUE(isImported(unlockVault(home.vaultPath(), secretKey)->payload()));
    }

    int kept = 0, replaced = 0, midSave = 0;
    for (int round = 0; round < crashtest::kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FileSystem::real().writeAtomically(home.vaultPath(), before);
        auto import = startImport();
        moments.sleepUpTo(duration * 6 / 5);
        import->signal(SIGKILL);
        int status = import->wait();
        ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status << " " << import->err();
        if (!crashtest::temporariesOf(home.vaultPath()).empty()) ++midSave;

        if (FileSystem::real().read(home.vaultPath()) == before) {
            EXPECT_NE(status, 0) << "a finished import left the vault as it was";
            ++kept;
            continue;
        }
        std::unique_ptr<VaultStore> store;
        ASSERT_NO_THROW(store = unlockVault(home.vaultPath(), secretKey));
        ASSERT_TRUE(isImported(store->payload()));
        ++replaced;
    }
    std::cout << "import killed " << crashtest::kills << " times, " << midSave
              << " of them with its temporary file on disk: old vault " << kept << ", new vault "
              << replaced << "\n";
}

// The title the saving child gives the first item in its `version`th save.
std::string versionTitle(int round, std::uint32_t version) {
    return "round " + std::to_string(round) + " version " + std::to_string(version);
}

TEST(KilledSave, LeavesTheOldOrTheNewVault) {
    TestHome home;
    const std::string path = home.path() + "/Main.vault";
    const std::string secretKey = VaultCrypto::newSecretKey();
    std::unique_ptr<VaultStore> store =
        VaultStore::create(path, "Main", testPassword, secretKey, 2);
    // Enough items that a save spends a while writing, not only syncing.
    std::vector<Item> items = Importer::importCSV(loginsCsv(2000), store->vaultId());
    store->payload().items.insert(store->payload().items.end(), items.begin(), items.end());
    store->save();
    // Compared as read back: dates keep whole seconds on disk.
    store = VaultStore::unlock(path, testPassword, secretKey);
    Moments moments;
    SCOPED_TRACE("seed " + std::to_string(moments.seed()));
    int midSave = 0;

    for (int round = 0; round < crashtest::kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A child saves version after version, reporting each finished save.
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(report[0]);
            for (std::uint32_t version = 1;; ++version) {
                store->payload().items[0].title = versionTitle(round, version);
                try {
                    store->save();
                } catch (...) {
                    ::_exit(1);
                }
                if (::write(report[1], &version, sizeof version) != sizeof version) ::_exit(1);
            }
        }
        ::close(report[1]);
        moments.sleepUpTo(40ms);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        std::uint32_t finished = 0, version = 0;
        while (::read(report[0], &version, sizeof version) == sizeof version)
            finished = version;
        ::close(report[0]);
        if (!crashtest::temporariesOf(path).empty()) ++midSave;

        // The last finished save, or the one under way when the kill came.
        std::string previous = store->payload().items[0].title;
        std::set<std::string> allowed{finished == 0 ? previous : versionTitle(round, finished),
                                      versionTitle(round, finished + 1)};
        std::unique_ptr<VaultStore> disk;
        ASSERT_NO_THROW(disk = VaultStore::unlock(path, testPassword, secretKey));
        const std::string& title = disk->payload().items[0].title;
        ASSERT_EQ(allowed.count(title), 1u) << title << " after " << finished << " saves";
        VaultPayload expected = store->payload();
        expected.items[0].title = title;
        ASSERT_TRUE(disk->payload() == expected);
        EXPECT_EQ(crashtest::temporariesOf(path), std::vector<std::string>{});
        EXPECT_EQ(store->reloadIfChanged(), title != previous);
    }
    std::cout << "save killed " << crashtest::kills << " times, " << midSave
              << " of them with its temporary file on disk\n";
}

}  // namespace
