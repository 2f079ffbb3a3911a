/*
 * Describes agent-access with its help text and argument limits, and runs it. The on/off word is
 * checked first; then CommandSupport::changeItem finds ITEM among the active items and passes it
 * to the lambda, which sets agentAccess and writes the item back with store.update before the
 * title is printed.
 */
#include "host/commands/AgentAccessCommand.h"

#include "core/vault/VaultStore.h"
#include "host/commands/CommandSupport.h"

using CommandSupport::curly;

AgentAccessCommand::AgentAccessCommand()
    : Command({
          .name = "agent-access",
          .summary = "allow or refuse AI agents one item",
          .synopsis = "ITEM on|off",
          .details =
              "Switches \"Allow AI agents\" of ITEM: agents paired with the app (and psr mcp)\n"
              "see only items where it is on.\n",
          .required = {"ITEM", "on|off"},
          .maxPositionals = 2,
      }) {}

int AgentAccessCommand::run(const Arguments& args, CommandEnvironment& env) const {
    const std::string& state = args.positionals()[1];
    // Any word other than exactly "on" or "off", letter case included, is a usage error.
    if (state != "on" && state != "off") throw args.usage("say on or off, not “" + state + "”");
    bool allow = state == "on";
    Item item =
        CommandSupport::changeItem(env, args.positionals()[0], CommandSupport::Among::active,
                                   [&](VaultStore& store, Item& item) {
                                       item.agentAccess = allow;
                                       store.update(item, true);
                                   });
    env.out << (allow ? "AI agents may now read " : "AI agents may no longer read ")
            << curly(item.title) << ".\n";
    return 0;
}
