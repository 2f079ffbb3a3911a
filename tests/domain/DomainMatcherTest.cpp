#include "core/domain/DomainMatcher.h"

#include <gtest/gtest.h>

namespace {

TEST(DomainMatcherTest, HostOfStoredAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"  WWW.Example.COM/Login?next=1#top \n", "example.com"},
        {"https://www.www.example.com", "www.example.com"},  // only one www. goes
        {"wwwexample.com", "wwwexample.com"},
        {"https://user:pa%40ss@accounts.example.org:8443/a/b?c=d#e", "accounts.example.org"},
        {"example.com:8080", "example.com"},
        {"ftp://files.example.net/pub", "files.example.net"},
        {"ssh://git@code.example.io:22", "code.example.io"},
        {"http://192.168.1.10:5000/", "192.168.1.10"},
        {"http://[::1]:7878/health", "[::1]"},
        {"https://[2001:DB8::1]/", "[2001:db8::1]"},
        {"localhost", "localhost"},
        {"\t\u00a0Bücher.example\u2003", "bücher.example"},
    };
    for (auto [url, host] : cases) {
        EXPECT_EQ(DomainMatcher::host(url), std::optional<std::string>(host)) << url;
    }
}

TEST(DomainMatcherTest, AddressesWithoutHost) {
    for (const char* url : {"", "   ", "\n\t", "https://", "file:///etc/hosts", "exa mple.com",
                            "https://example.com:notaport/", "http://[::1/",
                            // Percent-encoded bytes that are not UTF-8.
                            "https://mail.%8ample.com", "%ff%fe.example"}) {
        EXPECT_EQ(DomainMatcher::host(url), std::nullopt) << url;
        EXPECT_FALSE(DomainMatcher::matches(url, "example.com")) << url;
    }
}

TEST(DomainMatcherTest, RegistrableDomain) {
    const std::pair<const char*, const char*> cases[] = {
        {"localhost", "localhost"},
        {"example.com", "example.com"},
        {"co.uk", "co.uk"},
        {".example.com.", ".example.com."},  // fewer than three labels: unchanged
        {"mail.example.com", "example.com"},
        {"a.b.mail.example.com", "example.com"},
        {"bbc.co.uk", "bbc.co.uk"},
        {"www.bbc.co.uk", "bbc.co.uk"},
        {"shop.example.com.au", "example.com.au"},
        {"x.y.example.co.ma", "example.co.ma"},
        {"news.example.net.uk", "net.uk"},  // not a listed suffix
        {"mail.example.com.", "example.com"},
        {"192.168.1.10", "1.10"},
    };
    for (auto [host, domain] : cases) {
        EXPECT_EQ(DomainMatcher::registrableDomain(host), domain) << host;
    }
    EXPECT_EQ(DomainMatcher::twoLevelTLDs.size(), 21u);
}

TEST(DomainMatcherTest, MatchesBySameHostOrSite) {
    struct Case {
        const char* itemURL;
        const char* pageHost;
        bool match;
    };
    const Case cases[] = {
        {"https://example.com/login", "example.com", true},
        {"login.example.com", "example.com", true},
        {"example.com", "accounts.example.com", true},
        {"https://WWW.Example.com", "example.com", true},
        {"example.org", "example.com", false},
        {"bbc.co.uk", "news.bbc.co.uk", true},
        {"bbc.co.uk", "itv.co.uk", false},
        {"http://10.0.1.10", "192.168.1.10", true},  // numbers split like names
        {"http://10.0.1.11", "192.168.1.10", false},
        {"localhost:3000", "localhost", true},
        {"  ", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DomainMatcher::matches(c.itemURL, c.pageHost), c.match)
            << c.itemURL << " vs " << c.pageHost;
    }
}

TEST(DomainMatcherTest, InsecureMeansPlainHttp) {
    EXPECT_TRUE(DomainMatcher::isInsecure("http://example.com"));
    EXPECT_TRUE(DomainMatcher::isInsecure("HTTP://EXAMPLE.COM"));
    EXPECT_TRUE(DomainMatcher::isInsecure("http://"));
    EXPECT_FALSE(DomainMatcher::isInsecure(" http://example.com"));
    EXPECT_FALSE(DomainMatcher::isInsecure("https://example.com"));
    EXPECT_FALSE(DomainMatcher::isInsecure("example.com"));
    EXPECT_FALSE(DomainMatcher::isInsecure("http:/"));
}

}  // namespace
