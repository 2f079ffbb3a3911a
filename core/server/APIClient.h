#pragma once
// A paired client of the local API: a browser extension, an AI agent or a
// command-line tool. Only a hash of its bearer token is kept.
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Date.h"
#include "core/common/Json.h"

struct APIClient {
    // The raw values "extension", "agent" and "cli" are the wire and file form.
    enum class Kind { browserExtension, agent, cli };

    std::string id;  // upper-case UUID
    std::string name;
    Kind kind = Kind::agent;
    std::string tokenHash;  // SHA-256 of the token, 64 lower-case hex digits
    Date createdAt{};
    std::optional<Date> lastUsedAt;

    // Keys createdAt, id, kind, lastUsedAt (only when present), name, tokenHash.
    Json toJson() const;
    // Every key but lastUsedAt is required; throws nlohmann::json::exception
    // for a missing key, a wrong type, a malformed UUID or date, or an
    // unknown kind.
    static APIClient fromJson(const Json& json);

    bool operator==(const APIClient&) const = default;
};

std::string_view rawValue(APIClient::Kind kind);
// The kind with exactly that raw value, or nullopt.
std::optional<APIClient::Kind> apiClientKindFromRawValue(std::string_view raw);
