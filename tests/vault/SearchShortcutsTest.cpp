// search and logins(forURL:) take shortcuts past Unicode lower-casing and the
// URL parser; these tests hold them to the full rules on the texts where the
// shortcuts could go wrong.
#include <gtest/gtest.h>

#include <utility>

#include "core/common/Unicode.h"
#include "core/domain/DomainMatcher.h"
#include "tests/vault/VaultTestSupport.h"

namespace vaulttest {
namespace {

struct SearchShortcuts : StoreFixture {
    std::unique_ptr<VaultStore> store = create();
    const std::string& vaultId = store->payload().vaults.front().id;

    void addLogin(const std::string& title, std::vector<std::string> urls) {
        Item item = Item::make(vaultId, ItemCategory::login, title, clock.now());
        item.urls = std::move(urls);
        store->payload().items.push_back(std::move(item));
    }
};

TEST_F(SearchShortcuts, SearchFollowsUnicodeLowerCasing) {
    // Texts whose lower-cased form differs from byte-wise ASCII folding.
    const std::string texts[] = {
        "GitHub Work",
        "\u212Aelvin scale",  // KELVIN SIGN lower-cases to k
        "\u0130stanbul",      // İ lower-cases to i + U+0307
        "CAF\u00C9 M\u00DCLLER",
        "plain ascii",
        "MiXeD CaSe 42",
        "",  // empty text matches no query
        // Longer than the sixteen bytes scanned at once: matches across and
        // at the ends of those blocks, and text that is not ASCII later on.
        "https://www.GitHub.com/login?next=%2F",
        "0123456789abcdeGITHUB and more",
        "an ASCII start long enough, then \u00C9T\u00C9 GitHub",
        "xxxxxxxxxxxxxxxxxxxxxxxxGITHU\u00C9",
        "padding padding ends with Github",
    };
    store->payload().items.clear();
    for (const std::string& text : texts)
        addLogin(text, {});
    const std::string queries[] = {"github",
                                   "GITHUB",
                                   "kelvin",
                                   "k",
                                   "i",
                                   "istanbul",
                                   "i\u0307stanbul",
                                   "caf\u00e9",
                                   "M\u00fcller",
                                   "ed ca",
                                   "42",
                                   "\u00e9",
                                   "nothing",
                                   "@example",
                                   "hub.com/login?next=%2f",
                                   "github and more",
                                   "\u00e9t\u00e9 github",
                                   "githu\u00e9",
                                   "e g",
                                   "with github",
                                   "github.com/login?next=%2f and beyond"};
    for (const std::string& query : queries) {
        std::vector<std::string> expected;
        std::string q = Unicode::lower(query);
        for (const std::string& text : texts)
            if (Unicode::lower(text).find(q) != std::string::npos) expected.push_back(text);
        EXPECT_EQ(titles(store->search(query)), expected) << query;
        // The same matches, read in place.
        std::vector<std::string> inPlace;
        for (const Item* item : store->matching(query)) {
            EXPECT_EQ(item, store->item(item->id));
            inPlace.push_back(item->title);
        }
        EXPECT_EQ(inPlace, expected) << query;
    }
}

TEST_F(SearchShortcuts, SearchSeesEveryChangeAtOnce) {
    // Search keeps the items' texts lower-cased between searches: every way
    // of changing an item must show in the very next search.
    store->payload().items.clear();
    addLogin("Alpha", {});
    addLogin("Beta", {"https://beta.example"});
    auto found = [&](std::string_view query) { return titles(store->search(query)); };
    using Titles = std::vector<std::string>;
    ASSERT_EQ(found("alpha"), Titles{"Alpha"});

    // Read without taking the payload for changing, which drops what search keeps.
    const VaultPayload& payload = std::as_const(*store).payload();
    Item renamed = payload.items[0];
    renamed.title = "Gamma";
    store->update(renamed, false);
    EXPECT_EQ(found("alpha"), Titles{});
    EXPECT_EQ(found("gamma"), Titles{"Gamma"});

    store->payload().items[1].notes = "Delta notes";
    EXPECT_EQ(found("delta"), Titles{"Beta"});
    Item named = payload.items[1];
    named.setField("username", "Epsilon@example.com", FieldKind::email);
    store->update(named, false);
    EXPECT_EQ(found("epsilon@"), Titles{"Beta"});

    Item added = Item::make(vaultId, ItemCategory::login, "Zeta", clock.now());
    added.tags = {"Iota"};
    store->add(added);
    EXPECT_EQ(found("iota"), Titles{"Zeta"});
    store->trash(added.id);
    EXPECT_EQ(found("zeta"), Titles{});
    store->restore(added.id);
    EXPECT_EQ(found("zeta"), Titles{"Zeta"});
    store->deleteForever(added.id);
    EXPECT_EQ(found("zeta"), Titles{});

    // A save by another store, taken in by a reload.
    auto other = unlock();
    Item theta = std::as_const(*other).payload().items[0];
    theta.title = "Theta";
    other->update(theta, false);
    ASSERT_TRUE(store->reloadIfChanged());
    EXPECT_EQ(found("gamma"), Titles{});
    EXPECT_EQ(found("theta"), Titles{"Theta"});
}

TEST_F(SearchShortcuts, AQueryWithANulMatchesWithinOneText) {
    using namespace std::string_literals;
    store->payload().items.clear();
    addLogin("one", {"two"});
    addLogin("three\0four"s, {});
    auto found = [&](std::string_view query) { return titles(store->search(query)); };
    // Not across the title and the address of the first item.
    EXPECT_EQ(found("one\0two"s), std::vector<std::string>{});
    EXPECT_EQ(found("e\0t"s), std::vector<std::string>{});
    EXPECT_EQ(found("e\0f"s), std::vector<std::string>{"three\0four"s});
}

TEST_F(SearchShortcuts, LoginsForURLAgreeWithDomainMatching) {
    // Addresses the quick site test must not turn away when the parser would
    // take them: escapes, numeric and bracketed hosts, odd dots and case.
    const std::vector<std::string> urls = {
        "https://github.com/login",
        "HTTPS://WWW.GITHUB.COM",
        "github.com",
        "  https://gist.github.com/x  ",
        "https://git%68ub.com/",
        "https://x.github..com/",
        "https://github.com./",
        "https://user@github.com:8443/path?q=github",
        "https://notgithub.com/",
        "https://github.co.uk/",
        "https://bbc.co.uk/news",
        "https://www.bbc.co.uk/",
        "http://127.0.0.1:8080/",
        "http://0x7f.1/",
        "http://2130706433/",
        "http://167772165/",
        "http://[::1]/",
        "http://[0:0:0:0:0:0:0:1]/",
        "https://xn--bcher-kva.example/",
        "https://b\u00fccher.example/",
        "not a url at all",
        "",
    };
    store->payload().items.clear();
    for (std::size_t i = 0; i < urls.size(); ++i)
        addLogin("item " + std::to_string(i), {urls[i]});
    const std::string pages[] = {
        "https://github.com/",
        "https://www.github.com/a",
        "https://gist.github.com",
        "https://github.com./",
        "https://news.bbc.co.uk/",
        "http://127.0.0.1/",
        "http://localhost:8080/",
        "http://[::1]:9/",
        "https://b\u00fccher.example",
        "https://xn--bcher-kva.example",
        "https://x.github..com/",
        "https://0.1/",
        "http://10.0.0.5/",
    };
    for (const std::string& page : pages) {
        std::optional<std::string> host = DomainMatcher::host(page);
        std::vector<std::string> expected;
        if (host)
            for (std::size_t i = 0; i < urls.size(); ++i)
                if (DomainMatcher::matches(urls[i], *host))
                    expected.push_back("item " + std::to_string(i));
        EXPECT_EQ(titles(store->loginsForURL(page)), expected) << page;
    }
}

}  // namespace
}  // namespace vaulttest
