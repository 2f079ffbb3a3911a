#pragma once
// The caller's side of the control channel (see ControlChannel): one request
// to the running "palisor serve" of this user, one answer.
#include <string>

#include "core/common/Json.h"

namespace ControlClient {

struct Answer {
    bool ok = false;
    bool locked = true;
    std::string text;  // lines, each ending in "\n"
};

// Sends `request` to the app listening on `socketPath` and waits for its
// answer. CommandFailure, in one line, when no app answers there or the app
// closes the connection without an answer.
Answer ask(const std::string& socketPath, const Json& request);

}  // namespace ControlClient
