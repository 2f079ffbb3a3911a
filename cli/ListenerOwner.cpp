#include "cli/ListenerOwner.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "core/common/FileSystem.h"

namespace ListenerOwner {

namespace {

constexpr std::string_view listening = "0A";

// The kernel prints each 32-bit word of an address as it lies in memory, read
// as a host integer, in upper-case hexadecimal.
std::string word(std::uint32_t networkOrder) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(networkOrder));
    return text;
}

const std::vector<std::string>& acceptedAddresses() {
    static const std::vector<std::string> addresses = [] {
        std::string loopback = word(htonl(INADDR_LOOPBACK)), any = word(0);
        return std::vector<std::string>{
            loopback, any,
            any + any + word(htonl(0x0000FFFF)) + loopback,  // ::ffff:127.0.0.1
            any + any + any + any,                           // ::
        };
    }();
    return addresses;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        auto start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        auto end = line.find_first_of(" \t");
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return fields;
}

template <typename Number>
std::optional<Number> parse(std::string_view text, int base) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<uid_t> otherOwnerIn(std::string_view table, std::uint16_t port, uid_t self) {
    while (!table.empty()) {
        auto end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid …"
        std::vector<std::string_view> fields = fieldsOf(line);
        if (fields.size() < 8 || fields[3] != listening) continue;
        std::string_view local = fields[1];
        auto colon = local.find(':');
        if (colon == std::string_view::npos) continue;
        if (parse<std::uint16_t>(local.substr(colon + 1), 16) != port) continue;
        std::string_view address = local.substr(0, colon);
        bool accepted = false;
        for (const std::string& candidate : acceptedAddresses())
            accepted = accepted || address == candidate;
        if (!accepted) continue;
        std::optional<uid_t> owner = parse<uid_t>(fields[7], 10);
        if (owner && *owner != self) return owner;
    }
    return std::nullopt;
}

std::optional<uid_t> otherOwner(std::uint16_t port) {
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::string table;
        try {
            table = FileSystem::real().read(path);
        } catch (const std::exception&) {
            continue;  // no table to go by: as before, the connection decides
        }
        if (auto owner = otherOwnerIn(table, port, ::getuid())) return owner;
    }
    return std::nullopt;
}

}  // namespace ListenerOwner
