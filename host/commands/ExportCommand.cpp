/*
 * Runs "palisor export". It checks the flags and the target file before opening the vault, then
 * renders the items with Exporter. The text is either printed or written through PrivateFile, with
 * a warning that it is not encrypted.
 */
#include "host/commands/ExportCommand.h"

#include <optional>

#include "core/exchange/Exporter.h"
#include "host/PrivateFile.h"
#include "host/VaultAccess.h"

ExportCommand::ExportCommand()
    : Command({
          .name = "export",
          .summary = "write the items as CSV or the whole vault as JSON",
          .synopsis = "--csv|--json [--out FILE] [--force]",
          .details = "Writes the active items as CSV, or everything the vault holds as JSON, in\n"
                     "plain text: on standard output, or in FILE (created with mode 0600; an\n"
                     "existing FILE is replaced only with --force).\n",
          .options = {{"--csv"}, {"--json"}, {"--out", true}, {"--force"}},
      }) {}

int ExportCommand::run(const Arguments& args, CommandEnvironment& env) const {
    bool csv = args.has("--csv");
    // csv == has("--json") holds both when neither flag is given and when both are, so exactly one
    // must be set.
    if (csv == args.has("--json")) throw args.usage("choose one of --csv and --json");
    std::optional<std::string> out = args.value("--out");
    bool replace = args.has("--force");
    // Checked before the vault opens, so a target that cannot be written is refused before any
    // password is asked for.
    if (out) PrivateFile::checkWritable(*out, replace);

    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    std::string text =
        csv ? Exporter::csv(opened.store->activeItems()) : Exporter::json(opened.store->payload());
    if (!out) {
        env.out << text;
        return 0;
    }
    PrivateFile::write(*out, text, replace);
    env.out << "Wrote a plain-text " << (csv ? "CSV" : "JSON") << " export to " << *out
            << ". It is not encrypted: delete it once it has served.\n";
    return 0;
}
