#include "bench/BenchVault.h"

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string_view>

#include "core/model/Item.h"
#include "core/model/Vault.h"

namespace BenchVault {

namespace {

constexpr std::array<std::string_view, 40> sites = {
    "github.com",        "google.com",       "amazon.com",        "netflix.com",  "paypal.com",
    "bankofamerica.com", "chase.com",        "wellsfargo.com",    "facebook.com", "twitter.com",
    "linkedin.com",      "reddit.com",       "dropbox.com",       "slack.com",    "zoom.us",
    "atlassian.net",     "gitlab.com",       "stackoverflow.com", "apple.com",    "microsoft.com",
    "ebay.com",          "etsy.com",         "airbnb.com",        "booking.com",  "spotify.com",
    "adobe.com",         "cloudflare.com",   "digitalocean.com",  "heroku.com",   "mozilla.org",
    "wikipedia.org",     "bbc.co.uk",        "amazon.co.uk",      "ikea.com",     "uber.com",
    "lyft.com",          "steampowered.com", "twitch.tv",         "nytimes.com",  "medium.com",
};

constexpr std::array<std::string_view, 7> tagNames = {"work",   "personal", "finance", "shopping",
                                                      "social", "dev",      "travel"};

constexpr std::array<std::string_view, 32> words = {
    "account", "recovery", "codes", "stored", "offline",  "backup",   "shared", "with",
    "family",  "renewal",  "every", "year",   "support",  "ticket",   "number", "billing",
    "address", "changed",  "after", "breach", "security", "question", "answer", "old",
    "phone",   "used",     "for",   "two",    "factor",   "login",    "the",    "team",
};

// A few titles outside ASCII, as real vaults have them.
constexpr std::array<std::string_view, 4> foreignTitles = {"Café Müller", "Bücherei Köln",
                                                           "東京ガス", "Société Générale"};

class Maker {
  public:
    explicit Maker(std::uint32_t seed) : random_(seed) {}

    std::size_t below(std::size_t n) { return std::size_t(random_() % n); }
    bool chance(int percent) { return int(random_() % 100) < percent; }

    std::string characters(std::size_t count, std::string_view alphabet) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += alphabet[below(alphabet.size())];
        return out;
    }
    std::string password() {
        return characters(14 + below(12),
                          "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789-_!@#%&*");
    }
    std::string digits(std::size_t count) { return characters(count, "0123456789"); }
    std::string sentence(std::size_t wordCount) {
        std::string out;
        for (std::size_t i = 0; i < wordCount; ++i) {
            if (i) out += ' ';
            out += words[below(words.size())];
        }
        return out;
    }
    std::string email(std::size_t n) { return "jane.doe" + std::to_string(n % 7) + "@example.com"; }
    Date date() {
        return Date{} + std::chrono::seconds(1700000000 + std::int64_t(below(40000000)));
    }

    // Fills every template field with a value that fits its kind.
    void fill(Item& item, std::size_t n) {
        for (Field& field : item.fields) {
            switch (field.kind) {
                case FieldKind::concealed:
                    field.value = password();
                    break;
                case FieldKind::email:
                    field.value = email(n);
                    break;
                case FieldKind::url:
                    field.value = "https://" + std::string(sites[below(sites.size())]);
                    break;
                case FieldKind::phone:
                    field.value = "+1 555 " + digits(7);
                    break;
                case FieldKind::date:
                    field.value = "2031-0" + digits(1) + "-1" + digits(1);
                    break;
                case FieldKind::monthYear:
                    field.value = "0" + digits(1) + "/2" + digits(1);
                    break;
                case FieldKind::totp:
                    if (chance(20))
                        field.value = characters(32, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
                    break;
                case FieldKind::address:
                    field.value = digits(3) + " Main Street, Springfield";
                    break;
                case FieldKind::sshPrivateKey:
                    field.value =
                        "-----BEGIN OPENSSH PRIVATE KEY-----\n" +
                        characters(
                            400,
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") +
                        "\n-----END OPENSSH PRIVATE KEY-----";
                    break;
                case FieldKind::file:
                    field.fileName = "scan-" + digits(4) + ".pdf";
                    break;
                default:
                    field.value = field.label == "username" ? email(n) : sentence(1 + below(2));
                    break;
            }
        }
    }

    Item item(const std::string& vaultId, std::size_t n) {
        std::size_t roll = below(100);
        ItemCategory category = roll < 65   ? ItemCategory::login
                                : roll < 75 ? ItemCategory::secureNote
                                : roll < 82 ? ItemCategory::creditCard
                                : roll < 86 ? ItemCategory::identity
                                : roll < 89 ? ItemCategory::sshKey
                                : roll < 92 ? ItemCategory::server
                                : roll < 95 ? ItemCategory::wifi
                                : roll < 98 ? ItemCategory::apiCredential
                                            : ItemCategory::softwareLicense;
        std::string_view site = sites[below(sites.size())];
        std::string title(site.substr(0, site.find('.')));
        title[0] = char(title[0] - 'a' + 'A');
        if (chance(3)) title = foreignTitles[below(foreignTitles.size())];
        if (chance(30)) title += " (" + std::string(tagNames[below(tagNames.size())]) + ")";

        Item item = Item::make(vaultId, category, title, date());
        fill(item, n);
        if (category == ItemCategory::login) {
            item.urls.push_back("https://" + std::string(site) + "/login");
            if (chance(20)) item.urls.push_back("https://accounts." + std::string(site));
        }
        for (std::size_t t = below(3); t > 0; --t)
            item.tags.emplace_back(tagNames[below(tagNames.size())]);
        if (category == ItemCategory::secureNote)
            item.notes = sentence(40 + below(200));
        else if (chance(25))
            item.notes = sentence(8 + below(30));
        item.favorite = chance(5);
        item.agentAccess = chance(10);
        if (chance(30)) item.lastUsedAt = date();
        if (chance(3)) item.trashedAt = date();
        if (chance(15)) {
            for (std::size_t v = 1 + below(3); v > 0; --v) {
                ItemVersion version{date(), item.title, item.fields, item.notes};
                for (Field& field : version.fields)
                    if (field.kind == FieldKind::concealed) field.value = password();
                item.history.push_back(std::move(version));
            }
        }
        item.updatedAt = item.createdAt + std::chrono::seconds(below(1000000));
        return item;
    }

  private:
    std::mt19937 random_;
};

}  // namespace

VaultPayload payload(std::size_t itemCount, std::uint32_t seed) {
    Maker maker(seed);
    VaultPayload payload;
    payload.vaults = {Vault::personal(), Vault::make("Work", "briefcase", false),
                      Vault::make("Family", "person.3", true)};
    for (std::size_t n = 0; n < itemCount; ++n) {
        const std::string& vaultId = payload.vaults[n % 5 == 0 ? 1 : n % 7 == 0 ? 2 : 0].id;
        payload.items.push_back(maker.item(vaultId, n));
    }
    return payload;
}

std::string makeTemporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "palisor-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace BenchVault
