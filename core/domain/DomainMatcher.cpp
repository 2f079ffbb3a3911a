#include "core/domain/DomainMatcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/common/Unicode.h"
#include "core/common/Utf8.h"

namespace DomainMatcher {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host part of an absolute URL as libcurl's parser gives it (IPv6
// addresses keep their brackets), or nullopt when it does not parse or has no
// host. Schemes libcurl does not know still yield their host.
std::optional<std::string> parsedHost(const std::string& text) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    char* part = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK || !part) {
        return std::nullopt;
    }
    std::string host(part);
    curl_free(part);
    // libcurl percent-decodes the host, so "%8a" gives a lone byte: such a
    // host names no site, and as text (a title) it could not be stored.
    if (host.empty() || !Utf8::isValid(host)) return std::nullopt;
    return host;
}

}  // namespace

std::optional<std::string> host(std::string_view url) {
    std::string text = Unicode::lower(Unicode::trim(url));
    if (text.empty()) return std::nullopt;
    // Bare host names and "host/path" texts are read as https addresses.
    if (text.find("://") == std::string::npos) text.insert(0, "https://");
    auto found = parsedHost(text);
    if (found && found->starts_with("www.")) found->erase(0, 4);
    // "www." alone leaves no host at all.
    if (found && found->empty()) return std::nullopt;
    return found;
}

std::string registrableDomain(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        if (end > start) labels.push_back(host.substr(start, end - start));
        start = end + 1;
    }
    if (labels.size() < 3) return std::string(host);

    auto join = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = labels.size() - count; i < labels.size(); ++i) {
            if (!out.empty()) out += '.';
            out += labels[i];
        }
        return out;
    };
    std::string lastTwo = join(2);
    bool twoLevel =
        std::find(twoLevelTLDs.begin(), twoLevelTLDs.end(), lastTwo) != twoLevelTLDs.end();
    return twoLevel ? join(3) : lastTwo;
}

bool matches(std::string_view itemURL, std::string_view pageHost) {
    auto itemHost = host(itemURL);
    if (!itemHost) return false;
    if (*itemHost == pageHost) return true;
    return registrableDomain(*itemHost) == registrableDomain(pageHost);
}

bool isInsecure(std::string_view url) {
    // Only the first seven bytes matter; a multi-byte character cut there
    // reads as U+FFFD, which is no letter of the scheme.
    return Unicode::lower(url.substr(0, 7)) == "http://";
}

}  // namespace DomainMatcher
