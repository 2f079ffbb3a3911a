#pragma once
// A connection request of a client that cannot type a pairing code (a
// browser extension): pending until the user approves or declines it in the
// app. Kept in memory only.
#include <string>

#include "core/common/Date.h"
#include "core/server/APIClient.h"

struct PairRequest {
    struct Status {
        enum class State { pending, approved, denied };
        State state = State::pending;
        std::string token;  // the plain token, only when approved

        bool operator==(const Status&) const = default;
    };

    std::string id;  // upper-case UUID
    std::string name;
    APIClient::Kind kind = APIClient::Kind::agent;
    Date createdAt{};
    Status status;

    bool operator==(const PairRequest&) const = default;
};
