#pragma once
// The computer's user-visible name, used in psr's default client name.
#include <optional>
#include <string>
#include <string_view>

namespace MachineName {
// The PRETTY_HOSTNAME assignment of machine-info text (shell-style quoting,
// the last assignment wins); nullopt when there is none or it is empty.
std::optional<std::string> prettyHostname(std::string_view machineInfo);
// PRETTY_HOSTNAME from /etc/machine-info when set, else the host name;
// nullopt when the system reports neither.
std::optional<std::string> current();
}  // namespace MachineName
