#pragma once
// Who listens on psr's loopback port. Any local user can listen on
// 127.0.0.1:7878 while the app is not running; psr must not hand its token to
// that program. The kernel names the owner of every listening socket: in its
// socket tables (/proc/net/tcp and /proc/net/tcp6) and, for listening sockets
// alone and so far faster, through a sock_diag netlink query.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ListenerOwner {

struct Listener {
    // The bound address as the socket tables print it: each 32-bit word as
    // it lies in memory, read as a host integer, in eight upper-case
    // hexadecimal digits ("0100007F" for 127.0.0.1 on a little-endian host).
    std::string address;
    std::uint16_t port = 0;
    uid_t owner = 0;
};

// The listening sockets in `table` (the text of /proc/net/tcp or tcp6).
std::vector<Listener> listenersIn(std::string_view table);

// The listening sockets on `port` of both families: by sock_diag, or else
// from the socket tables; nullopt when the kernel could be asked neither way.
std::optional<std::vector<Listener>> byDiagnostics(std::uint16_t port);
std::optional<std::vector<Listener>> byTables(std::uint16_t port);

// The owner of the first listener on `port` that receives connections to
// 127.0.0.1 (bound to 127.0.0.1, ::ffff:127.0.0.1, 0.0.0.0 or ::) and is not
// `self`; nullopt when there is none.
std::optional<uid_t> otherOwnerAmong(const std::vector<Listener>& listeners, std::uint16_t port,
                                     uid_t self);

// The same for the system's listeners and the user running psr. When the
// kernel cannot be asked, there is no such listener to go by.
std::optional<uid_t> otherOwner(std::uint16_t port);

}  // namespace ListenerOwner
