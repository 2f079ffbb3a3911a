/*
 * Runs "palisor import". The file is read, decoded to UTF-8 and classified before the vault opens,
 * then either restored as a palisor JSON export or imported as CSV rows. Both paths change the
 * vault through CommandSupport::changeVault and print a report afterwards from counts gathered
 * inside the change. The CSV path drops rows whose identity matches an active item and appends the
 * rest in one step. The restore path hands the payload to Restore::into and calls save only when
 * something was restored.
 */
#include "host/commands/ImportCommand.h"

#include <optional>
#include <set>

#include "core/common/Clock.h"
#include "core/exchange/ImportError.h"
#include "core/exchange/Importer.h"
#include "core/exchange/Restore.h"
#include "core/exchange/TextDecoding.h"
#include "core/vault/VaultStore.h"
#include "host/CommandErrors.h"
#include "host/VaultAccess.h"
#include "host/commands/CommandSupport.h"

using CommandSupport::curly;

namespace {

// Joins the names in curly quotes with ", ": {a, b} gives “a”, “b”; an empty list gives an empty
// string.
std::string quotedList(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : ", ") + curly(names[i]);
    return text;
}

// plural(1, "item", "items") gives "1 item"; plural(0, ...) gives "0 items".
std::string plural(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "5, 9 and 12", at most ten numbers, then "…".
std::string lineList(const std::vector<std::size_t>& lines) {
    constexpr std::size_t shown = 10;
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i) {
        // With {5, 9, 12}: i=0 adds "5", i=1 adds ", 9" since 2 ≠ 3, and i=2 adds " and 12" since
        // 3 == 3. With 12 lines the tenth still gets ", " and ", …" follows.
        if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
        text += std::to_string(lines[i]);
    }
    if (lines.size() > shown) text += ", …";
    return text;
}

// Why a CSV file gives nothing to import, with what it holds and what would.
std::string csvRefusal(const Importer::CsvImport& csv) {
    // The comma-separated header names that Importer recognises, which every refusal lists.
    std::string known;
    for (std::string_view name : Importer::knownHeaders())
        known += (known.empty() ? "" : ", ") + std::string(name);
    std::string seen =
        csv.header.empty() ? "no header line" : "the header " + quotedList(csv.header);
    // A header with no usable column; otherwise the file had no header line, or a usable header
    // but no rows.
    if (!csv.header.empty() && !csv.hasUsableColumn) {
        std::string text = "it has " + seen + ", and no column Palisor reads";
        // One cell holding the whole line: columns separated by another character.
        if (csv.header.size() == 1) {
            const std::string& line = csv.header[0];
            // Semicolons are named before tabs when a line holds both; with neither, no hint is
            // added.
            const char* separator = line.find(';') != std::string::npos    ? "“;”"
                                    : line.find('\t') != std::string::npos ? "tabs"
                                                                           : nullptr;
            if (separator)
                text += std::string(" (its columns seem to be separated by ") + separator +
                        "; Palisor reads comma-separated files)";
        }
        return text + ". Palisor reads the columns " + known + ".";
    }
    return "it has " + seen + " and no rows. Palisor reads the columns " + known + ".";
}

int importCSV(const std::string& path, const std::string& text, CommandEnvironment& env) {
    // Read before the vault opens: a file that gives nothing asks for no password.
    Importer::CsvImport csv = Importer::read(text, "");
    // Refused when no column is usable or no row was read, still before any password is asked for.
    if (!csv.hasUsableColumn || csv.rows == 0)
        throw CommandFailure("Cannot import " + path + ": " + csvRefusal(csv));
    std::size_t duplicates = 0;
    std::string vaultName;
    CommandSupport::changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultStore& store = *opened.store;
        // Every item's vaultId is overwritten with the vault that receivingVault picks from the
        // reloaded store.
        Vault vault = VaultAccess::receivingVault(store);
        vaultName = vault.name;
        for (Item& item : csv.items)
            item.vaultId = vault.id;
        // Built only from the active items, so a row that matches a trashed item is still added.
        std::set<Importer::Identity> present;
        for (const Item& item : store.activeItems())
            present.insert(Importer::identity(item));
        // present is not updated as rows pass, so rows that repeat each other within the file are
        // all kept; erase_if returns how many were removed.
        duplicates = std::erase_if(csv.items, [&](const Item& item) {
            return present.contains(Importer::identity(item));
        });
        // With every row a duplicate, the payload is left as it was and the report says "Imported
        // 0 items".
        if (csv.items.empty()) return;
        // One save for the whole file rather than one per row.
        auto& stored = store.payload().items;
        stored.insert(stored.end(), csv.items.begin(), csv.items.end());
        store.save();
    });
    // Printed after changeVault returns, so the counts describe what the change added.
    env.out << "Imported " << plural(csv.items.size(), "item", "items") << " into "
            << curly(vaultName) << ".\n";
    if (duplicates > 0)
        env.out << "Not added again: "
                << plural(duplicates, "row matches an item", "rows match items")
                << " already in the vault (same category, title, address, user name and "
                   "password).\n";
    if (!csv.skippedLines.empty())
        env.out << "Skipped " << plural(csv.skippedLines.size(), "row", "rows")
                << " with no user name, password or notes: "
                << (csv.skippedLines.size() == 1 ? "line " : "lines ") << lineList(csv.skippedLines)
                << ".\n";
    if (!csv.unusedColumns.empty())
        env.out << (csv.unusedColumns.size() == 1 ? "Not imported: the column "
                                                  : "Not imported: the columns ")
                << quotedList(csv.unusedColumns) << ".\n";
    return 0;
}

int restoreExport(const std::string& path, const std::string& text, CommandEnvironment& env) {
    Restore::Export exported;
    try {
        // A parse failure, thrown as ImportError, becomes a CommandFailure naming the file, before
        // the vault opens.
        exported = Restore::read(text, Clock::system().now());
    } catch (const ImportError& error) {
        throw CommandFailure("Cannot import " + path + ": " + error.what());
    }
    // An export with no items is refused before any password is asked for.
    if (exported.items.empty())
        throw CommandFailure("Cannot import " + path + ": the export holds no items.");
    Restore::Outcome outcome;
    CommandSupport::changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultStore& store = *opened.store;
        // Restore::into merges into the reloaded payload, with the id of the receiving vault; its
        // outcome counts drive the report below.
        outcome = Restore::into(store.payload(), exported, VaultAccess::receivingVault(store).id);
        // store.save() is called only when at least one item came back.
        if (outcome.restored > 0) store.save();
    });
    env.out << "Restored " << plural(outcome.restored, "item", "items") << " of the export";
    if (outcome.trashed > 0) env.out << " (" << outcome.trashed << " in the trash)";
    env.out << ".\n";
    if (!outcome.addedVaults.empty())
        env.out << (outcome.addedVaults.size() == 1 ? "Added its vault " : "Added its vaults ")
                << quotedList(outcome.addedVaults) << ".\n";
    if (outcome.alreadyPresent > 0)
        env.out << "Not restored: " << plural(outcome.alreadyPresent, "item", "items")
                << " whose id is already in the vault.\n";
    return 0;
}

}  // namespace

ImportCommand::ImportCommand()
    : Command({
          .name = "import",
          .summary = "add the logins of a CSV file, or restore a JSON export",
          .synopsis = "FILE [--encoding NAME]",
          .details =
              "Adds one item per row of a CSV export of another password manager or browser\n"
              "to the first visible vault. Columns are found by their header names (title,\n"
              "url, username, password, notes, otpauth, tags and their usual synonyms). It\n"
              "tells which columns it did not use and which rows it skipped, and leaves out\n"
              "rows that match an item already in the vault (same category, title, address,\n"
              "user name and password). A file of palisor's own \"export --json\" is restored\n"
              "instead: its items come back as they were (ids, vaults, fields, history,\n"
              "dates, trash), except those whose id the vault already holds.\n"
              "FILE is read as UTF-8, with or without a byte-order mark, or as UTF-16 with\n"
              "one; a file that is neither is refused, naming the line of the first byte that\n"
              "is not.\n"
              "  --encoding NAME   read FILE in another encoding, such as windows-1252,\n"
              "                    iso-8859-1 or iso-8859-15\n",
          .options = {{"--encoding", true}},
          .required = {"FILE"},
          .maxPositionals = 1,
      }) {}

int ImportCommand::run(const Arguments& args, CommandEnvironment& env) const {
    const std::string& path = args.positionals()[0];
    std::optional<std::string> encoding = args.value("--encoding");
    // An unknown encoding is a usage error, found before the file is read.
    if (encoding && !TextDecoding::isKnownEncoding(*encoding))
        throw args.usage("unknown encoding “" + *encoding + "”");
    // The file is read and checked before any password is asked for.
    std::string text;
    try {
        // Decoding errors, thrown as ImportError, are reported with the file's path.
        text = TextDecoding::toUtf8(CommandSupport::readInput(path), encoding);
    } catch (const ImportError& error) {
        throw CommandFailure("Cannot import " + path + ": " + error.what());
    }
    // Text that Restore::isJson accepts goes to the restore path; anything else is read as CSV.
    if (Restore::isJson(text)) return restoreExport(path, text, env);
    return importCSV(path, text, env);
}
