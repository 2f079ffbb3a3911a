// Mixed load on the real server: eight clients at once, ten thousand
// requests of every kind (list, read, one-time code, create, update,
// generate, MCP tools), each answered as it should be, and every write found
// exactly once in the vault afterwards, in memory and in the file; and the
// memory the burst took is given back.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "tests/server/ServerHarness.h"

using servertest::Reply;
using servertest::ServerHarness;
using namespace std::chrono_literals;

namespace {

constexpr int clientCount = 8;
constexpr int requestsPerClient = 1250;
constexpr const char* totpSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// One client's share of the load, run on its own thread with blocking requests.
class LoadClient {
  public:
    LoadClient(int number, std::uint16_t port, std::string token, std::string agentToken,
               const std::vector<std::string>& seeded, std::string own)
        : number_(number),
          port_(port),
          token_(std::move(token)),
          agentToken_(std::move(agentToken)),
          seeded_(seeded),
          own_(std::move(own)) {}

    void run(const std::atomic<bool>& stop) {
        for (int i = 0; i < requestsPerClient && !stop; ++i)
            step(i);
    }

    std::vector<std::string> failures;
    std::vector<std::string> created;  // titles, in order
    std::string lastNotes;             // what the client last wrote to its own item
    int sent = 0;

  private:
    void step(int i) {
        const std::string& item = seeded_[static_cast<std::size_t>(number_ + i) % seeded_.size()];
        std::string tag = std::to_string(number_) + "-" + std::to_string(i);
        switch (i % 20) {
            case 0:
            case 1:
            case 2:
            case 3: {
                Json list = rest(200, "GET", "/v1/items?q=Seeded");
                if (list.is_array() && list.size() != seeded_.size()) fail("list", list.dump());
                break;
            }
            case 4:
            case 5:
            case 6:
                if (rest(200, "GET", "/v1/items/" + item).value("id", "") != item)
                    fail("read", item);
                break;
            case 7:
            case 8:
                if (rest(200, "GET", "/v1/items/" + item + "/totp").value("code", "").size() != 6)
                    fail("totp", item);
                break;
            case 9:
                created.push_back("REST " + tag);
                rest(201, "POST", "/v1/items",
                     {{"title", created.back()}, {"username", "u" + tag}, {"password", "p" + tag}});
                break;
            case 10:
            case 11:
                lastNotes = "notes " + tag;
                rest(200, "PUT", "/v1/items/" + own_, {{"notes", lastNotes}});
                break;
            case 12:
            case 13:
                if (rest(200, "POST", "/v1/generate", {{"length", 20}})
                        .value("password", "")
                        .size() != 20)
                    fail("generate", tag);
                break;
            case 14:
                tool("search_items", {{"query", "Seeded"}});
                break;
            case 15:
                tool("get_item", {{"id", item}});
                break;
            case 16:
                tool("get_totp", {{"id", item}});
                break;
            case 17:
                tool("generate_password", {{"length", 16}});
                break;
            case 18:
                created.push_back("MCP " + tag);
                tool("create_login", {{"title", created.back()}, {"username", "m" + tag}});
                break;
            case 19:
                tool("list_vaults", Json::object());
                break;
        }
    }

    void fail(const std::string& what, const std::string& detail) {
        failures.push_back("client " + std::to_string(number_) + ": " + what + ": " + detail);
    }

    Reply send(const std::string& token, const std::string& method, const std::string& target,
               const Json& body) {
        ++sent;
        return servertest::fetch(
            port_, servertest::rawRequest(method, target, body.is_null() ? "" : body.dump(),
                                          {"Authorization: Bearer " + token}));
    }

    // The answer's JSON when it has the expected status; null otherwise.
    Json rest(int status, const std::string& method, const std::string& target,
              const Json& body = nullptr) {
        Reply reply = send(token_, method, target, body);
        if (reply.status != status) {
            fail(method + " " + target, reply.answered() ? reply.raw : "no answer");
            return nullptr;
        }
        return Json::parse(reply.body, nullptr, false);
    }

    void tool(const std::string& name, const Json& arguments) {
        Json call = {{"jsonrpc", "2.0"},
                     {"id", sent},
                     {"method", "tools/call"},
                     {"params", {{"name", name}, {"arguments", arguments}}}};
        Reply reply = send(agentToken_, "POST", "/mcp", call);
        Json answer = Json::parse(reply.body, nullptr, false);
        if (reply.status != 200 || !answer.contains("result") ||
            answer["result"].value("isError", true))
            fail("MCP " + name, reply.answered() ? reply.raw : "no answer");
    }

    int number_;
    std::uint16_t port_;
    std::string token_, agentToken_;
    const std::vector<std::string>& seeded_;
    std::string own_;
};

// Bytes of heap in use, with the vault locked (its store discarded) and the
// test host's own activity log emptied: what the server itself holds.
std::size_t serverHeap(ServerHarness& h) {
    h.host->lock();
    h.host->activity.clear();
    h.host->activity.shrink_to_fit();
    return mallinfo2().uordblks;
}

}  // namespace

TEST(Load, EightClientsTenThousandMixedRequests) {
    // In memory where the system offers it: the file is written and synced
    // all the same, without waiting on the disk for some thousand syncs.
    ServerHarness h(true, FileSystem::real(),
                    ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string token = h.pair("cli", "load");
    std::string agentToken = h.pair("agent", "load agent");
    std::vector<std::string> seeded;
    for (int i = 0; i < 12; ++i)
        seeded.push_back(h.addLogin("Seeded " + std::to_string(i), true,
                                    {{"username", "seed"}, {"totp", totpSecret}}));

    std::vector<std::unique_ptr<LoadClient>> clients;
    for (int c = 0; c < clientCount; ++c) {
        clients.push_back(std::make_unique<LoadClient>(c, h.server->boundPort(), token, agentToken,
                                                       seeded,
                                                       h.addLogin("Own " + std::to_string(c))));
    }
    std::size_t itemsBefore = h.store().payload().items.size();
    std::size_t heapBefore = serverHeap(h);
    h.host->unlock();
    std::atomic<bool> stop = false;
    std::atomic<int> finished = 0;
    std::vector<std::thread> threads;
    for (auto& client : clients) {
        threads.emplace_back([&stop, &finished, client = client.get()] {
            client->run(stop);
            ++finished;
        });
    }
    bool inTime = h.runUntil([&] { return finished == clientCount; }, 240s);
    stop = true;
    if (!inTime) h.runUntil([&] { return finished == clientCount; }, 60s);
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(inTime) << "the load did not finish within four minutes";

    int sent = 0;
    std::vector<std::string> failures;
    for (const auto& client : clients) {
        sent += client->sent;
        failures.insert(failures.end(), client->failures.begin(), client->failures.end());
    }
    EXPECT_EQ(sent, clientCount * requestsPerClient);
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures[0];

    // Every write is there exactly once: in the open vault, and in the file.
    auto checkVault = [&](const char* where) {
        SCOPED_TRACE(where);
        std::map<std::string, int> titles;
        for (const Item& item : h.store().payload().items)
            ++titles[item.title];
        std::size_t written = 0;
        for (int c = 0; c < clientCount; ++c) {
            const LoadClient& client = *clients[static_cast<std::size_t>(c)];
            written += client.created.size();
            for (const std::string& title : client.created)
                EXPECT_EQ(titles[title], 1) << title;
            const Item* own = nullptr;
            for (const Item& item : h.store().payload().items)
                if (item.title == "Own " + std::to_string(c)) own = &item;
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(own->notes, client.lastNotes);
        }
        EXPECT_EQ(h.store().payload().items.size(), itemsBefore + written);
    };
    checkVault("in memory");
    h.host->lock();
    h.host->unlock();
    checkVault("in the vault file");

    // Connections, requests and responses are all gone: whatever the burst
    // took beyond a small allowance would be a leak of the request path.
    std::size_t heapAfter = serverHeap(h);
    EXPECT_LT(heapAfter, heapBefore + 2 * 1024 * 1024)
        << "heap in use grew from " << heapBefore << " to " << heapAfter << " bytes";
}
