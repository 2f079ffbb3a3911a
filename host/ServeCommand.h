#pragma once
// "palisor serve": unlocks the vault and serves the local API on 127.0.0.1
// until SIGINT, SIGTERM or the console's "quit", then stops cleanly.
#include "host/Arguments.h"
#include "host/VaultCommands.h"

namespace ServeCommand {

// The version the API reports in GET /v1/status and MCP "initialize".
inline constexpr const char* appVersion = "1.0";

int run(const Arguments& args, CommandEnvironment& env);

}  // namespace ServeCommand
