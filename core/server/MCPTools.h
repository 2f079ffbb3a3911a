#pragma once
// The tools the MCP endpoint offers, as "tools/list" returns them: name,
// description and input schema of each, in a fixed order.
#include "core/common/Json.h"

namespace MCPTools {
// A JSON array of seven objects {"name", "description", "inputSchema"}; built
// once on first use.
const Json& definitions();
}  // namespace MCPTools
