/*
 * Finds whether a TCP socket listening on a given port, bound to a loopback or wildcard address,
 * belongs to another user. otherOwner asks the kernel through a sock_diag netlink dump first and
 * falls back to the /proc/net/tcp and tcp6 tables. Both paths yield Listener rows whose address is
 * hex words, so one list of accepted addresses serves them. No such owner, or no readable source,
 * gives nullopt.
 */
#include "cli/ListenerOwner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

namespace ListenerOwner {

namespace {

// The st column of a listening socket: TCP_LISTEN, 10, in hex.
constexpr std::string_view listening = "0A";

// Prints a 32-bit value as it sits in memory, as the tables do: on a little-endian machine the
// loopback address, stored in network order, reads "0100007F".
std::string word(std::uint32_t inMemory) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", unsigned(inMemory));
    return text;
}

const std::vector<std::string>& acceptedAddresses() {
    static const std::vector<std::string> addresses = [] {
        // Built once on first use; a socket bound to any other address, such as one interface's
        // own, never matches.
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

// The whole text must be a number in `base`: the port "1F90" in base 16 gives 8080, while an empty
// or partly numeric field gives nullopt.
template <typename Number>
std::optional<Number> parse(std::string_view text, int base) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The header and the listening sockets of a table; nullopt when it cannot be
// read. The kernel lists every listening socket before any other, so reading
// stops at the first row that is not one.
std::optional<std::string> listeningPart(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    std::size_t checked = 0;  // the rows before this offset are listening ones
    bool header = true, done = false;
    char buffer[4096];
    while (!done) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
        // Only complete lines are checked; a line cut off by the buffer waits for the next read,
        // since checked stays at its start.
        for (auto end = text.find('\n', checked); end != std::string::npos;
             end = text.find('\n', checked)) {
            std::vector<std::string_view> fields =
                fieldsOf(std::string_view(text).substr(checked, end - checked));
            // The first line is the column header and is always kept; the first row in another
            // state truncates the text at its start and stops reading.
            if (!header && (fields.size() < 4 || fields[3] != listening)) {
                text.resize(checked);
                done = true;
                break;
            }
            header = false;
            checked = end + 1;
        }
    }
    ::close(fd);
    return text;
}

// One sock_diag dump of the TCP sockets of `family` listening on `port`.
bool askKernel(int fd, std::uint8_t family, std::uint16_t port, std::vector<Listener>& found) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // The states field is a bit mask, so only listening sockets are asked for; otherOwnerAmong
    // checks the port again, so rows on other ports do no harm.
    message.request.idiag_states = 1u << TCP_LISTEN;
    message.request.id.idiag_sport = htons(port);
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != ssize_t(sizeof message))
        return false;
    alignas(nlmsghdr) char buffer[16384];
    // A dump can span several datagrams: reading goes on until NLMSG_DONE, and an error message or
    // a failed receive fails the whole query.
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        auto length = static_cast<unsigned>(got);
        for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(reply, length);
             reply = NLMSG_NEXT(reply, length)) {
            if (reply->nlmsg_type == NLMSG_DONE) return true;
            if (reply->nlmsg_type == NLMSG_ERROR) return false;
            if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            if (socket->idiag_state != TCP_LISTEN) continue;
            Listener listener;
            // idiag_src holds the address in network order, one word for IPv4 and four for IPv6,
            // printed with word so it matches the table rows.
            int words = socket->idiag_family == AF_INET6 ? 4 : 1;
            for (int i = 0; i < words; ++i)
                listener.address += word(socket->id.idiag_src[i]);
            listener.port = ntohs(socket->id.idiag_sport);
            listener.owner = socket->idiag_uid;
            found.push_back(std::move(listener));
        }
    }
}

}  // namespace

std::vector<Listener> listenersIn(std::string_view table) {
    std::vector<Listener> listeners;
    while (!table.empty()) {
        auto end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid …"
        std::vector<std::string_view> fields = fieldsOf(line);
        // Rows not listening, lacking the uid column, or with a port or uid that does not parse
        // are skipped.
        if (fields.size() < 8 || fields[3] != listening) continue;
        std::string_view local = fields[1];
        auto colon = local.find(':');
        if (colon == std::string_view::npos) continue;
        std::optional<std::uint16_t> port = parse<std::uint16_t>(local.substr(colon + 1), 16);
        std::optional<uid_t> owner = parse<uid_t>(fields[7], 10);
        if (!port || !owner) continue;
        listeners.push_back({std::string(local.substr(0, colon)), *port, *owner});
    }
    return listeners;
}

std::optional<std::vector<Listener>> byDiagnostics(std::uint16_t port) {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    std::vector<Listener> found;
    // Both families must answer; a failure in either discards what the other found, so the tables
    // are read instead.
    bool asked = askKernel(fd, AF_INET, port, found) && askKernel(fd, AF_INET6, port, found);
    ::close(fd);
    if (!asked) return std::nullopt;
    return found;
}

std::optional<std::vector<Listener>> byTables(std::uint16_t port) {
    std::vector<Listener> found;
    bool read = false;
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::optional<std::string> table = listeningPart(path);
        // A table that cannot be opened is skipped; the result is nullopt only when neither opens.
        if (!table) continue;
        read = true;
        for (Listener& listener : listenersIn(*table))
            if (listener.port == port) found.push_back(std::move(listener));
    }
    if (!read) return std::nullopt;
    return found;
}

std::optional<uid_t> otherOwnerAmong(const std::vector<Listener>& listeners, std::uint16_t port,
                                     uid_t self) {
    for (const Listener& listener : listeners) {
        // Sockets owned by the caller's own uid never count, whatever their address.
        if (listener.port != port || listener.owner == self) continue;
        for (const std::string& accepted : acceptedAddresses())
            if (listener.address == accepted) return listener.owner;
    }
    return std::nullopt;
}

std::optional<uid_t> otherOwner(std::uint16_t port) {
    // The whole tables hold a row for every connection, TIME_WAIT included,
    // and take milliseconds to produce on a busy machine; the query reads the
    // listening sockets alone.
    std::optional<std::vector<Listener>> listeners = byDiagnostics(port);
    if (!listeners) listeners = byTables(port);
    // No answer either way: as before, the connection decides.
    if (!listeners) return std::nullopt;
    // The first match is returned; owners listed after it are not looked at.
    return otherOwnerAmong(*listeners, port, ::getuid());
}

}  // namespace ListenerOwner
