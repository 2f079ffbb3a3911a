// The breach lookup against a loopback stand-in for the range API that
// answers in the service's format.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/Uuid.h"
#include "core/crypto/VaultCrypto.h"
#include "core/model/Item.h"
#include "core/vuvovidori/Vuvovidori.h"
#include "tests/vuvovidori/TestEnvironment.h"

namespace {

using asio::ip::tcp;
using Finding = VuvovidoriReport::Finding;

// Stores the target and headers of one request as the fake server parsed them.
struct SeenRequest {
    std::string target;
    std::map<std::string, std::string> headers;  // names lower-cased
};

// Serves GET /range/<prefix> from a table of bodies, one connection at a
// time. A prefix without a body gets a 404 page; a prefix listed in `drop`
// has its next request's connection closed without an answer.
class FakeRangeServer {
  public:
    // Port 0 lets the OS pick a free port. accept() queues work before run() starts; otherwise
    // io_.run() would find nothing to do and return at once.
    explicit FakeRangeServer(std::map<std::string, std::string> bodies)
        : bodies_(std::move(bodies)),
          acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    // stop() makes run() return so the join can finish; handlers still pending are dropped.
    ~FakeRangeServer() {
        io_.stop();
        thread_.join();
    }

    std::string baseAddress() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/range/";
    }
    // Drops add up: calling this twice closes the next two requests for the prefix unanswered.
    void dropNext(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        drop_[prefix] += 1;
    }
    // Returns a copy taken under the lock, because the server thread keeps appending.
    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void accept() {
        // Each handler serves its connection before queuing the next accept, and it queues that
        // accept even after an error, so connections are handled one at a time and the server
        // keeps accepting.
        acceptor_.async_accept([this](std::error_code error, tcp::socket socket) {
            if (!error) serve(socket);
            accept();
        });
    }

    // Reads only up to the blank line after the headers, and ignores any body.
    void serve(tcp::socket& socket) {
        std::error_code error;
        asio::streambuf buffer;
        asio::read_until(socket, buffer, "\r\n\r\n", error);
        if (error) return;
        std::istream in(&buffer);
        SeenRequest request;
        std::string method, version, line;
        in >> method >> request.target >> version;
        // Consumes the rest of the request line so the header loop starts on the first header.
        std::getline(in, line);
        // Header lines without a colon are skipped. Values lose their leading spaces and trailing
        // CR, and a repeated name keeps its last value.
        while (std::getline(in, line) && line != "\r") {
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = AsciiText::lower(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (!value.empty() && value.back() == '\r') value.pop_back();
            request.headers[name] = value;
        }
        // The prefix is everything after the last slash of the target.
        std::string prefix = request.target.substr(request.target.rfind('/') + 1);
        std::string response;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // The request is recorded before the drop check, so dropped requests still count in
            // requests().
            if (drop_[prefix] > 0) {
                drop_[prefix] -= 1;
                return;  // the connection closes with nothing said
            }
            auto body = bodies_.find(prefix);
            std::string status = body == bodies_.end() ? "404 Not Found" : "200 OK";
            std::string text = body == bodies_.end() ? "<html>Not found</html>" : body->second;
            // Content-Length and Connection: close let the client know where the body ends.
            response = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                       std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
        }
        asio::write(socket, asio::buffer(response), error);
        socket.shutdown(tcp::socket::shutdown_both, error);
    }

    std::map<std::string, std::string> bodies_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, int> drop_;
    std::vector<SeenRequest> requests_;
};

// Builds a login item whose only field is a concealed field labelled "password".
Item withPassword(const std::string& password) {
    Item item;
    item.id = Uuid::make();
    item.vaultId = Uuid::make();
    item.category = ItemCategory::login;
    item.fields = {Field::make("password", password, FieldKind::concealed)};
    return item;
}

// The first five hex digits of the SHA-1 are the prefix the client requests; the rest is the
// suffix it looks for in the body.
std::string prefixOf(const std::string& password) {
    return VaultCrypto::sha1Hex(password).substr(0, 5);
}
std::string suffixOf(const std::string& password) {
    return VaultCrypto::sha1Hex(password).substr(5);
}

// Padding the service adds: suffixes that no password here hashes to.
const std::string padding =
    "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n"
    "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:2\r\n"
    "011053FD0102E94D6AE2F8B83D76FAF94F6:1\r\n";

std::vector<Finding> check(const std::vector<Item>& items, const std::string& base) {
    auto future = Vuvovidori::compromisedPasswords(items, base);
    // Fails the test after 30 seconds without an answer; get() still waits for the result
    // afterwards.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
}

TEST(BreachCheck, ReadsTheRangeFormatOneRequestPerPrefix) {
    // "password" is the published example: its hash is
    // 5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8.
    ASSERT_EQ(suffixOf("password"), "1EC41E8670B0E3FBB137F773CF1EC821A1D");

    struct Case {
        std::string password;
        std::string body;  // lines around the password's own suffix
        std::optional<std::string> detail;
    };
    auto s = suffixOf;
    // A missing detail means the password must give no finding. The expected counts show a zero
    // count, an extra colon or a non-numeric count gives none, the last matching line wins, and
    // U+2028, U+0085, a bare CR, U+2029 and a vertical tab each end a line. Counts are written
    // with thousands separators, for example 10434004 becomes 10,434,004.
    const std::vector<Case> cases = {
        {"password", padding + s("password") + ":10434004\r\n" + padding,
         "Seen 10,434,004 times in data breaches"},
        {"count one", padding + s("count one") + ":1\r\n", "Seen 1 times in data breaches"},
        {"decoy", s("decoy") + ":0\r\n" + padding, std::nullopt},
        {"trailing blanks", s("trailing blanks") + ":7 \t\r\n", "Seen 7 times in data breaches"},
        {"two colons", s("two colons") + ":5:5\r\n", std::nullopt},
        {"not a number", s("not a number") + ":5x\n" + s("not a number") + ":\n", std::nullopt},
        {"odd breaks", "A:1\u2028B:2\u0085" + s("odd breaks") + ":1234\rC:3\u2029D:4\x0b",
         "Seen 1,234 times in data breaches"},
        {"replaced", s("replaced") + ":2\n" + s("replaced") + ":3",
         "Seen 3 times in data breaches"},
        // Suffixes are compared exactly as written.
        {"lower case", AsciiText::lower(s("lower case")) + ":9\n", std::nullopt},
        {"not utf-8", "\xff\xfe" + s("not utf-8") + ":9\r\n", std::nullopt},
    };
    std::map<std::string, std::string> bodies;
    for (const auto& c : cases)
        bodies[prefixOf(c.password)] = c.body;
    // Each case needs its own prefix; otherwise map entries would merge and the request count
    // below would not match.
    ASSERT_EQ(bodies.size(), cases.size()) << "two test passwords share a prefix";
    FakeRangeServer server(bodies);

    std::vector<Item> items;
    std::vector<Finding> expected;
    for (const auto& c : cases) {
        items.push_back(withPassword(c.password));
        // Findings are expected in item order, and only for cases with a detail.
        if (c.detail) expected.push_back({Finding::Kind::compromised, items.back().id, *c.detail});
    }
    // The same password again costs no request; items without a password
    // (or with an empty one) are never sent.
    items.push_back(withPassword("password"));
    expected.push_back(
        {Finding::Kind::compromised, items.back().id, "Seen 10,434,004 times in data breaches"});
    items.push_back(withPassword(""));
    Item note;
    note.id = Uuid::make();
    note.category = ItemCategory::secureNote;
    items.push_back(note);

    EXPECT_EQ(check(items, server.baseAddress()), expected);

    auto requests = server.requests();
    // One request per distinct prefix, sent in the order of the items.
    ASSERT_EQ(requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(requests[i].target, "/range/" + prefixOf(cases[i].password));
        EXPECT_EQ(requests[i].headers["add-padding"], "true");
        EXPECT_EQ(requests[i].headers["user-agent"], "Palisor");
    }
}

TEST(BreachCheck, AFailedRequestCostsOnlyItsItem) {
    const std::string body = suffixOf("password") + ":3\r\n";
    FakeRangeServer server(std::map<std::string, std::string>{{prefixOf("password"), body}});
    // Only the first request for this prefix is closed without an answer; later ones get the body.
    server.dropNext(prefixOf("password"));
    Item first = withPassword("password"), second = withPassword("password");
    // No body is listed for this password's prefix, so the server answers 404, and the expected
    // findings show that gives no finding.
    Item unknown = withPassword("no such page");

    // The first request dies; nothing is cached, so the second item asks again.
    EXPECT_EQ(check({first, unknown, second}, server.baseAddress()),
              (std::vector<Finding>{
                  {Finding::Kind::compromised, second.id, "Seen 3 times in data breaches"}}));
    auto requests = server.requests();
    // The first request is dropped, the unknown password gets a 404, and the second item asks
    // again for the same target.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, requests[2].target);

    // Nobody listening: no findings, no error.
    std::string closedBase;
    {
        // The server is destroyed at the end of this block, so nothing listens on its port any
        // more.
        FakeRangeServer gone(std::map<std::string, std::string>{});
        closedBase = gone.baseAddress();
    }
    EXPECT_TRUE(check({first, second}, closedBase).empty());
}

}  // namespace
