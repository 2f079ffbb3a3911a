#pragma once
// One line of the host's activity log: which client did what through the API.
#include <string>

#include "core/common/Date.h"
#include "core/common/Json.h"

struct ActivityEntry {
    std::string id;  // upper-case UUID
    Date at{};
    std::string client;  // the client's name
    std::string action;  // e.g. "paired", "read item"
    std::string detail;

    // A new entry with a fresh id.
    static ActivityEntry make(Date at, std::string client, std::string action, std::string detail);

    // Keys action, at, client, detail, id.
    Json toJson() const;

    bool operator==(const ActivityEntry&) const = default;
};
