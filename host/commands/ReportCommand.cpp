/*
 * Builds the Vuvovidori report from the active items offline. With --online and the vault's
 * setting on, it puts the breach findings in front and recomputes the score. It then prints one
 * padded line per finding. Nothing is written back, so the vault is only opened.
 */
#include "host/commands/ReportCommand.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/vault/VaultStore.h"
#include "core/vuvovidori/Vuvovidori.h"
#include "host/VaultAccess.h"

ReportCommand::ReportCommand()
    : Command({
          .name = "report",
          .summary = "the Vuvovidori security report",
          .synopsis = "[--online] [--range-api URL]",
          .details =
              "Prints the vault's health score and what needs attention: weak, reused and\n"
              "expiring passwords, http addresses, sites that offer two-factor sign-in.\n"
              "  --online          also look the passwords up in the breach corpus (only the\n"
              "                    first five hex digits of each SHA-1 leave the computer),\n"
              "                    unless the vault's vuvovidoriOnline setting is off\n"
              "  --range-api URL   the range API base address to ask instead\n",
          .options = {{"--online"}, {"--range-api", true}},
      }) {}

int ReportCommand::run(const Arguments& args, CommandEnvironment& env) const {
    std::optional<std::string> rangeAPI = args.value("--range-api");
    bool online = args.has("--online");
    // --range-api without --online is a usage error, raised before the vault opens.
    if (rangeAPI && !online) throw args.usage("--range-api goes with --online");

    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    const VaultStore& store = *opened.store;
    std::vector<Item> items = store.activeItems();
    VuvovidoriReport report = Vuvovidori::offlineReport(items);
    std::string note;
    // With the setting off, the offline report stands and a note is printed under the score.
    if (online && !store.payload().settings.vuvovidoriOnline) {
        note = "The online breach check is off in this vault's settings (vuvovidoriOnline).\n";
    } else if (online) {
        std::vector<VuvovidoriReport::Finding> breached =
            Vuvovidori::compromisedPasswords(
                items, rangeAPI.value_or(std::string(Vuvovidori::defaultRangeBaseAddress)))
                .get();
        report.findings.insert(report.findings.begin(), breached.begin(), breached.end());
        // The item count passed is at least 1, so an empty vault passes max(0, 1) = 1.
        report.score = Vuvovidori::computeScore(report.findings, std::max<int>(items.size(), 1));
    }

    env.out << "Score: " << report.score << " of 100\n" << note;
    if (report.findings.empty()) env.out << "Nothing needs your attention.\n";
    for (const VuvovidoriReport::Finding& finding : report.findings) {
        const Item* item = store.item(finding.itemId);
        std::string kind(rawValue(finding.kind));
        // Kinds shorter than 18 characters are padded with spaces to 18 so the titles line up;
        // longer ones are kept whole.
        kind.resize(std::max<std::size_t>(kind.size(), 18), ' ');
        // A finding whose item is not in the store prints its itemId in place of a title.
        env.out << kind << "  " << (item ? item->title : finding.itemId) << ": " << finding.detail
                << "\n";
    }
    return 0;
}
