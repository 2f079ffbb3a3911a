#pragma once
// Who listens on psr's loopback port. Any local user can listen on
// 127.0.0.1:7878 while the app is not running; psr must not hand its token to
// that program. The kernel's socket tables (/proc/net/tcp and /proc/net/tcp6)
// name the owner of every listening socket.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ListenerOwner {
// The owner of the first socket in `table` (the text of /proc/net/tcp or
// /proc/net/tcp6) that listens on `port` and receives connections to
// 127.0.0.1: bound to 127.0.0.1, ::ffff:127.0.0.1, 0.0.0.0 or ::, whose owner
// is not `self`. nullopt when there is none.
std::optional<uid_t> otherOwnerIn(std::string_view table, std::uint16_t port, uid_t self);

// The same over both of the system's tables, for the user running psr.
// Tables that cannot be read count as holding no such socket.
std::optional<uid_t> otherOwner(std::uint16_t port);
}  // namespace ListenerOwner
