/*
 * Reads the machine's display name. prettyHostname scans machine-info text line by line and
 * unquotes the value of each PRETTY_HOSTNAME assignment with unquote. current tries that on
 * /etc/machine-info and falls back to gethostname when the file is missing or gives no name.
 */
#include "cli/MachineName.h"

#include <limits.h>
#include <unistd.h>

#include "core/common/FileSystem.h"

namespace MachineName {

namespace {

// The value of a shell-style assignment: quotes removed, backslash escapes
// honoured, unquoted white space at the ends dropped.
std::string unquote(std::string_view value) {
    std::string out;
    char quote = 0;
    std::size_t keep = 0;  // length of `out` up to its last quoted or non-space character
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out += c;
            keep = out.size();
        } else if (c == '\\' && i + 1 < value.size()) {
            out += value[++i];
            keep = out.size();
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                out += c;
            keep = out.size();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ' ' || c == '\t') {
            // Unquoted blanks before the first kept byte are skipped. Later ones are appended but
            // leave keep alone, so the final resize cuts any that trail: `  a b  ` gives out "a b
            // " with keep 3, then "a b".
            if (!out.empty()) out += c;
        } else {
            out += c;
            keep = out.size();
        }
    }
    out.resize(keep);
    return out;
}

}  // namespace

std::optional<std::string> prettyHostname(std::string_view machineInfo) {
    std::optional<std::string> found;
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    while (!machineInfo.empty()) {
        auto end = machineInfo.find('\n');
        std::string_view line = machineInfo.substr(0, end);
        // Without a final newline find returns npos, so the rest is the last line and the view is
        // emptied, which ends the loop.
        machineInfo.remove_prefix(end == std::string_view::npos ? machineInfo.size() : end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Each match overwrites found, so the last assignment wins.
        if (line.starts_with(key)) found = unquote(line.substr(key.size()));
    }
    // An empty value counts as none, so current falls back to the host name.
    if (found && found->empty()) return std::nullopt;
    return found;
}

std::optional<std::string> current() {
    try {
        if (auto pretty = prettyHostname(FileSystem::real().read("/etc/machine-info")))
            return pretty;
    } catch (const std::exception&) {
        // No machine-info: fall back to the host name.
    }
    char host[HOST_NAME_MAX + 1] = {};
    // gethostname gets one byte less than the zero-filled buffer, so the last byte stays zero and
    // the name is always terminated.
    if (gethostname(host, sizeof host - 1) == 0 && host[0]) return std::string(host);
    return std::nullopt;
}

}  // namespace MachineName
