/*
 * Implements the one-shot vault commands. Each command checks its arguments, and any input file,
 * before it opens the vault, so a bad call asks for no password. Commands that change an existing
 * vault open it first and then make the change through VaultAccess::change on a VaultFileLock of
 * the vault file. The helpers in the unnamed namespace build the text users see (escaped titles,
 * counts, line lists, refusal reasons), and changeVault holds the open-then-lock sequence that
 * these commands share. Usage errors are thrown through args.usage and other refusals as
 * CommandFailure; on success each command writes its report to env.out and returns 0.
 */
#include "host/VaultCommands.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <system_error>

#include "core/common/DisplayText.h"
#include "core/common/FileSystem.h"
#include "core/common/Uuid.h"
#include "core/exchange/Exporter.h"
#include "core/exchange/ImportError.h"
#include "core/exchange/Importer.h"
#include "core/exchange/Restore.h"
#include "core/exchange/SharedItemFile.h"
#include "core/exchange/Sharing.h"
#include "core/exchange/TextDecoding.h"
#include "core/vault/VaultCrypto.h"
#include "core/vault/VaultError.h"
#include "core/vault/VaultStore.h"
#include "core/vuvovidori/Vuvovidori.h"
#include "host/AppPaths.h"
#include "host/AutofillSettings.h"
#include "host/CommandErrors.h"
#include "host/ItemSelector.h"
#include "host/PrivateFile.h"
#include "host/VaultAccess.h"
#include "host/VaultFileLock.h"

namespace VaultCommands {

namespace {

// Upper bound for --iterations in init and strengthen; the lower bound is 1.
constexpr std::int64_t maxIterations = 4294967295;

// Titles and names come from any paired client: shown escaped.
std::string curly(const std::string& text) {
    return "“" + DisplayText::escaped(text) + "”";
}

// Opens the vault, then runs `change` as reload → change → save under the
// file lock. `change` gets the store and the secrets that opened it.
void changeVault(CommandEnvironment& env, const std::function<void(VaultAccess::Opened&)>& change) {
    // The vault is opened, and its secrets asked for, before any lock exists, so the lock is never
    // held while the user types; the VaultFileLock constructor only opens the lock file.
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    VaultFileLock lock(env.vaultPath);
    VaultAccess::change(*opened.store, lock, [&] { change(opened); });
}

// Reads the whole file and turns a std::system_error into the command's file failure naming the
// read and the path; other exceptions pass through unchanged.
std::string readInput(const std::string& path) {
    try {
        return FileSystem::real().read(path);
    } catch (const std::system_error& error) {
        throw fileFailure("read", path, error.code());
    }
}

// Joins escaped, curly-quoted names with ", ", so {a, b} gives “a”, “b”; an empty list gives an
// empty string.
std::string quotedList(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : ", ") + curly(names[i]);
    return text;
}

// The singular is used only for exactly 1, so 0 gives "0 items" and 1 gives "1 item".
std::string plural(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "5, 9 and 12", at most ten numbers, then "…".
std::string lineList(const std::vector<std::size_t>& lines) {
    // Example: {5, 9, 12} gives "5, 9 and 12". With 12 lines, only the first ten are listed, all
    // joined by commas because the tenth is not the last, and ", …" follows. An empty list gives
    // an empty string.
    constexpr std::size_t shown = 10;
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < shown; ++i) {
        if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
        text += std::to_string(lines[i]);
    }
    if (lines.size() > shown) text += ", …";
    return text;
}

// What is wrong with a share file whose header is refused.
std::string shareFault(const std::string& detail) {
    // Turns the detail of a badFormat VaultError into a phrase; any other detail is named as it
    // stands, so a detail "box" gives "its box is damaged".
    if (detail == "salt") return "its salt is not base-64";
    if (detail == "iterations") return "its iteration count is out of range";
    if (detail == "ciphertext") return "its sealed item is cut short or not base-64";
    return "its " + detail + " is damaged";
}

// Why a CSV file gives nothing to import, with what it holds and what would.
std::string csvRefusal(const Importer::CsvImport& csv) {
    // The comma-joined list of headers that Importer accepts, shown at the end of either message.
    std::string known;
    for (std::string_view name : Importer::knownHeaders())
        known += (known.empty() ? "" : ", ") + std::string(name);
    std::string seen =
        csv.header.empty() ? "no header line" : "the header " + quotedList(csv.header);
    // Only a header with no usable column gets this message; no header line, or a usable header
    // with zero rows, falls through to the "no rows" message.
    if (!csv.header.empty() && !csv.hasUsableColumn) {
        std::string text = "it has " + seen + ", and no column Palisor reads";
        // One cell holding the whole line: columns separated by another character.
        if (csv.header.size() == 1) {
            const std::string& line = csv.header[0];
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

// Refuses the CSV when it has no usable column or no rows. Otherwise it drops, under the lock,
// every row matching an active item and appends the rest in one save; each summary line after
// "Imported" prints only when its count is non-zero.
int importCSV(const std::string& path, const std::string& text, CommandEnvironment& env) {
    // Read before the vault opens: a file that gives nothing asks for no password.
    Importer::CsvImport csv = Importer::read(text, "");
    if (!csv.hasUsableColumn || csv.rows == 0)
        throw CommandFailure("Cannot import " + path + ": " + csvRefusal(csv));
    std::size_t duplicates = 0;
    std::string vaultName;
    changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultStore& store = *opened.store;
        Vault vault = VaultAccess::receivingVault(store);
        vaultName = vault.name;
        // Each row is given the receiving vault's id before anything is stored.
        for (Item& item : csv.items)
            item.vaultId = vault.id;
        // Only active items are collected, so a row that matches a trashed item is still added.
        std::set<Importer::Identity> present;
        for (const Item& item : store.activeItems())
            present.insert(Importer::identity(item));
        // std::erase_if returns how many rows it removed, and that number is the duplicates count
        // reported below.
        duplicates = std::erase_if(csv.items, [&](const Item& item) {
            return present.contains(Importer::identity(item));
        });
        // When every row was a duplicate, nothing is saved and the report says 0 items were
        // imported.
        if (csv.items.empty()) return;
        // One save for the whole file rather than one per row.
        auto& stored = store.payload().items;
        stored.insert(stored.end(), csv.items.begin(), csv.items.end());
        store.save();
    });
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

// Restores a JSON export. An ImportError from Restore::read becomes a CommandFailure, an export
// with no items is refused before the vault opens, and Restore::into merges the rest into the
// payload with the receiving vault's id.
int restoreExport(const std::string& path, const std::string& text, CommandEnvironment& env) {
    Restore::Export exported;
    try {
        exported = Restore::read(text, Clock::system().now());
    } catch (const ImportError& error) {
        throw CommandFailure("Cannot import " + path + ": " + error.what());
    }
    if (exported.items.empty())
        throw CommandFailure("Cannot import " + path + ": the export holds no items.");
    Restore::Outcome outcome;
    changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultStore& store = *opened.store;
        outcome = Restore::into(store.payload(), exported, VaultAccess::receivingVault(store).id);
        // The store is saved only when at least one item was restored, so an export whose ids are
        // all present leaves the vault file as it was.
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

// The settings a user may change, with how each value is read and shown.
struct Setting {
    // key is the exact name typed after `settings` and printed in listings.
    const char* key;
    bool isBoolean;
    // Exactly one of number and flag is non-null, as isBoolean says; every reader of a Setting
    // dereferences only that one.
    std::int64_t VaultSettings::*number;
    bool VaultSettings::*flag;
};

// The order here is the order in which `settings` lists them; keys match exactly, letter case
// included.
const Setting settingsTable[] = {
    {"autoLockMinutes", false, &VaultSettings::autoLockMinutes, nullptr},
    {"clipboardClearSeconds", false, &VaultSettings::clipboardClearSeconds, nullptr},
    {"travelMode", true, nullptr, &VaultSettings::travelMode},
    {"vuvovidoriOnline", true, nullptr, &VaultSettings::vuvovidoriOnline},
    {"lockOnSleep", true, nullptr, &VaultSettings::lockOnSleep},
};

// `palisor settings` names the extension's switches autofill.KEY.
constexpr const char* autofillPrefix = "autofill.";

// Prints a flag as true or false and a number in decimal, so a stored 30 prints "30".
std::string settingText(const Setting& setting, const VaultSettings& settings) {
    if (setting.isBoolean) return settings.*setting.flag ? "true" : "false";
    return std::to_string(settings.*setting.number);
}

// Moves the item that ITEM names into the trash (found among the active
// items) or out of it (found among the trashed ones).
int moveThroughTrash(const Arguments& args, CommandEnvironment& env, bool intoTrash) {
    // The item is copied out of the lambda so its title can still be printed once changeVault has
    // returned and its lock is gone.
    Item item;
    changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultStore& store = *opened.store;
        // Because only the active or only the trashed items are searched, trash cannot find an
        // item that is already in the trash, and restore cannot find an active one.
        item = ItemSelector::select(intoTrash ? store.activeItems() : store.trashedItems(),
                                    args.positionals()[0],
                                    intoTrash ? "in the vault" : "in the trash");
        if (intoTrash)
            store.trash(item.id);
        else
            store.restore(item.id);
    });
    env.out << (intoTrash ? "Moved " + curly(item.title) + " to the trash.\n"
                          : "Restored " + curly(item.title) + ".\n");
    return 0;
}

}  // namespace

// Creates a new vault with a fresh Secret Key, stores that key through env.keys and prints it
// once; it refuses when anything already exists at the path.
int init(const Arguments& args, CommandEnvironment& env) {
    const std::string& path = env.vaultPath;
    if (FileSystem::real().exists(path))
        throw CommandFailure("A vault already exists at " + path + ".");
    std::int64_t iterations =
        args.integer("--iterations", 1, maxIterations).value_or(VaultCrypto::defaultIterations);
    std::string name = args.value("--name").value_or("");
    // Without --name, the vault is named after its file with the last extension removed:
    // "Main.vault" gives "Main" and "a.b.vault" gives "a.b". The dot > 0 test keeps a name like
    // ".vault" whole instead of emptying it.
    if (name.empty()) {
        name = FileSystem::fileNameOf(path);
        if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    }

    // The password is asked for only after the existence check, so an existing vault costs no
    // prompt.
    std::string password = env.prompter.newSecret("master password");
    std::string secretKey = VaultCrypto::newSecretKey();
    // The directory must exist before the VaultFileLock below, whose lock file sits beside the
    // vault. The default location goes through AppPaths; any other directory is created with mode
    // 0700.
    std::string directory = FileSystem::directoryOf(path);
    if (path == AppPaths::defaultVault())
        AppPaths::makePrivateDirectory(directory);
    else
        FileSystem::real().makeDirectories(directory, 0700);

    // From here to the end of init the Guard holds the lock, so the second existence check, the
    // creation and the saving of the key all happen while other processes wait.
    VaultFileLock lock(path);
    VaultFileLock::Guard guard(lock);
    if (FileSystem::real().exists(path))  // made by another process meanwhile
        throw CommandFailure("A vault already exists at " + path + ".");
    std::unique_ptr<VaultStore> store =
        VaultStore::create(path, name, password, secretKey, iterations);
    // The key is saved only once the vault file exists; if VaultStore::create throws, env.keys is
    // not touched.
    env.keys.save(store->vaultId(), secretKey);

    env.out << "Created the vault " << curly(name) << " at " << path << ".\n"
            << "Secret Key: " << secretKey << "\n"
            << "Keep this Secret Key safe and apart from your master password: you need both to\n"
            << "open the vault on another computer, and nobody can recover them for you.\n"
            << "This computer keeps the key in " << env.keys.pathFor(store->vaultId()) << ".\n";
    return 0;
}

// Read-only: opens the vault with no lock and prints one line per active item, so trashed items
// are not listed.
int list(const Arguments&, CommandEnvironment& env) {
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    for (const Item& item : opened.store->activeItems())
        env.out << ItemSelector::line(item) << "\n";
    return 0;
}

// The importer is picked by content, not by file extension: text that Restore::isJson accepts is
// restored as an export, and anything else is read as CSV.
int importFile(const Arguments& args, CommandEnvironment& env) {
    const std::string& path = args.positionals()[0];
    std::optional<std::string> encoding = args.value("--encoding");
    // An unknown --encoding is a usage error; without the option, toUtf8 gets an empty optional.
    if (encoding && !TextDecoding::isKnownEncoding(*encoding))
        throw args.usage("unknown encoding “" + *encoding + "”");
    // The file is read and checked before any password is asked for.
    std::string text;
    try {
        // Decoding failures arrive as ImportError and are reported like other import refusals; a
        // failure to read the file comes from readInput as a file failure instead.
        text = TextDecoding::toUtf8(readInput(path), encoding);
    } catch (const ImportError& error) {
        throw CommandFailure("Cannot import " + path + ": " + error.what());
    }
    if (Restore::isJson(text)) return restoreExport(path, text, env);
    return importCSV(path, text, env);
}

int exportItems(const Arguments& args, CommandEnvironment& env) {
    bool csv = args.has("--csv");
    // The comparison is true both when both flags are given and when neither is, and those are the
    // two cases refused.
    if (csv == args.has("--json")) throw args.usage("choose one of --csv and --json");
    std::optional<std::string> out = args.value("--out");
    bool replace = args.has("--force");
    // The output file is checked before the vault opens, so a file that cannot be written costs no
    // password prompt.
    if (out) PrivateFile::checkWritable(*out, replace);

    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    // CSV holds only the active items; JSON is built from the whole payload.
    std::string text =
        csv ? Exporter::csv(opened.store->activeItems()) : Exporter::json(opened.store->payload());
    // Without --out the export goes to env.out, with no warning line.
    if (!out) {
        env.out << text;
        return 0;
    }
    PrivateFile::write(*out, text, replace);
    env.out << "Wrote a plain-text " << (csv ? "CSV" : "JSON") << " export to " << *out
            << ". It is not encrypted: delete it once it has served.\n";
    return 0;
}

// Seals one active item with a newly made passphrase into --out and prints the passphrase. The
// vault is only read, so no lock is taken.
int share(const Arguments& args, CommandEnvironment& env) {
    std::optional<std::string> out = args.value("--out");
    if (!out) throw args.usage("missing --out FILE");
    // --expires-in, when given, is 1 to 36500 days; it is passed on as an optional and mentioned
    // in the output only when present.
    std::optional<std::int64_t> days = args.integer("--expires-in", 1, 36500);
    bool replace = args.has("--force");
    // Checked before the vault opens, as in exportItems.
    PrivateFile::checkWritable(*out, replace);

    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    Item item =
        ItemSelector::select(opened.store->activeItems(), args.positionals()[0], "in the vault");
    std::string passphrase = Sharing::makePassphrase();
    PrivateFile::write(*out, Sharing::seal(item, passphrase, days), replace);
    env.out << "Shared " << curly(item.title) << " in " << *out;
    if (days) env.out << " (expires in " << *days << (*days == 1 ? " day" : " days") << ")";
    env.out << ".\nPassphrase: " << passphrase << "\n";
    return 0;
}

int receive(const Arguments& args, CommandEnvironment& env) {
    const std::string& path = args.positionals()[0];
    std::string bytes = readInput(path);
    // A file that is no share is refused before any password is asked for.
    try {
        // The parsed result is discarded; the call only checks that the bytes have a share's
        // structure, so a stray file is refused without any prompt.
        SharedItemFile::fromJson(JsonText::parse(bytes));
    } catch (const Json::exception&) {
        throw CommandFailure(path +
                             " is not a Palisor share: it is not JSON with the format, kdf and "
                             "box of one, or one of them is damaged.");
    }
    // The vault is opened before the passphrase is asked for, so with --password-stdin the master
    // password (and Secret Key, when asked) come first.
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    Item item;
    try {
        item = Sharing::open(bytes, env.prompter.secret("share passphrase"));
    } catch (const VaultError& error) {
        // Only wrongPassword and badFormat get messages of their own; any other kind is rethrown
        // unchanged.
        switch (error.kind()) {
            case VaultError::Kind::wrongPassword:
                throw CommandFailure("Wrong passphrase for the share " + path +
                                     " (or the share was altered).");
            case VaultError::Kind::badFormat:
                throw CommandFailure(
                    path + " is not a Palisor share: " + shareFault(error.detail()) + ".");
            default:
                throw;  // an expiry, or a failed key derivation: their text says it
        }
    } catch (const Json::exception&) {
        throw CommandFailure("The share " + path + " opened, but what it holds is not an item.");
    }
    Vault vault;
    // The lock is created only after the passphrase prompt, so it is not held while the user
    // types.
    VaultFileLock lock(env.vaultPath);
    VaultAccess::change(*opened.store, lock, [&] {
        vault = VaultAccess::receivingVault(*opened.store);
        // A copy of someone else's item: new identity, placed here, active.
        item.id = Uuid::make();
        item.vaultId = vault.id;
        item.trashedAt.reset();
        item.lastUsedAt.reset();
        opened.store->add(item);
    });
    env.out << "Added " << curly(item.title) << " to " << curly(vault.name) << " as " << item.id
            << ".\n";
    return 0;
}

// Always runs the offline report. With --online and the vault's vuvovidoriOnline setting on, it
// also runs compromisedPasswords against --range-api or the default base address, puts those
// findings first and recomputes the score.
int report(const Arguments& args, CommandEnvironment& env) {
    std::optional<std::string> rangeAPI = args.value("--range-api");
    bool online = args.has("--online");
    // --range-api without --online is a usage error, raised before any password is asked for.
    if (rangeAPI && !online) throw args.usage("--range-api goes with --online");

    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    const VaultStore& store = *opened.store;
    std::vector<Item> items = store.activeItems();
    VuvovidoriReport report = Vuvovidori::offlineReport(items);
    std::string note;
    // The vault setting overrides the flag: when the setting is off, only a note is printed and no
    // online call is made.
    if (online && !store.payload().settings.vuvovidoriOnline) {
        note = "The online breach check is off in this vault's settings (vuvovidoriOnline).\n";
    } else if (online) {
        std::vector<VuvovidoriReport::Finding> breached =
            Vuvovidori::compromisedPasswords(
                items, rangeAPI.value_or(std::string(Vuvovidori::defaultRangeBaseAddress)))
                .get();
        report.findings.insert(report.findings.begin(), breached.begin(), breached.end());
        // The item count passed is at least 1, so an empty vault still gives computeScore a
        // positive count.
        report.score = Vuvovidori::computeScore(report.findings, std::max<int>(items.size(), 1));
    }

    env.out << "Score: " << report.score << " of 100\n" << note;
    if (report.findings.empty()) env.out << "Nothing needs your attention.\n";
    for (const VuvovidoriReport::Finding& finding : report.findings) {
        const Item* item = store.item(finding.itemId);
        std::string kind(rawValue(finding.kind));
        // Pads the kind to 18 characters so the details line up, leaving a longer kind whole; a
        // 12-character kind gets 6 spaces.
        kind.resize(std::max<std::size_t>(kind.size(), 18), ' ');
        // A finding whose item is not in the store shows its item id instead of a title.
        env.out << kind << "  " << (item ? item->title : finding.itemId) << ": " << finding.detail
                << "\n";
    }
    return 0;
}

// The on/off word is checked before the vault opens. The item is then searched among the active
// items inside changeVault, and its agentAccess flag is written back with update.
int agentAccess(const Arguments& args, CommandEnvironment& env) {
    const std::string& state = args.positionals()[1];
    if (state != "on" && state != "off") throw args.usage("say on or off, not “" + state + "”");
    bool allow = state == "on";
    Item item;
    changeVault(env, [&](VaultAccess::Opened& opened) {
        item = ItemSelector::select(opened.store->activeItems(), args.positionals()[0],
                                    "in the vault");
        item.agentAccess = allow;
        opened.store->update(item, true);
    });
    env.out << (allow ? "AI agents may now read " : "AI agents may no longer read ")
            << curly(item.title) << ".\n";
    return 0;
}

// Three forms: no words lists every vault and autofill setting; an autofill. key with a value
// changes the app's switch without opening the vault; any other key with a value changes a vault
// setting under the lock.
int settings(const Arguments& args, CommandEnvironment& env) {
    const std::vector<std::string>& words = args.positionals();
    // Checked before the empty case, so `settings KEY` with no value fails before any prompt.
    if (words.size() == 1) throw args.usage("missing VALUE");
    if (words.empty()) {
        VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
        for (const Setting& setting : settingsTable)
            env.out << setting.key << " " << settingText(setting, opened.store->payload().settings)
                    << "\n";
        for (const auto& [key, on] : AutofillSettings::read(AutofillSettings::defaultPath()))
            env.out << autofillPrefix << key << " " << (on ? "true" : "false") << "\n";
        return 0;
    }

    const std::string& text = words[1];
    // true and on give true, false and off give false; anything else is a usage error, raised
    // before any password prompt.
    auto readFlag = [&] {
        if (text != "true" && text != "false" && text != "on" && text != "off")
            throw args.usage(words[0] + " is true or false");
        return text == "true" || text == "on";
    };
    // The extension's switches belong to the app, not to the vault: no
    // password is needed to change them.
    if (words[0].starts_with(autofillPrefix)) {
        // Example: "autofill.X" gives the key "X", which must equal a key from
        // AutofillSettings::switches().
        std::string key = words[0].substr(std::string_view(autofillPrefix).size());
        bool known = false;
        for (const AutofillSettings::Switch& entry : AutofillSettings::switches())
            known = known || key == entry.key;
        if (!known) throw args.usage("unknown setting “" + words[0] + "”");
        bool on = readFlag();
        AutofillSettings::set(AutofillSettings::defaultPath(), key, on);
        env.out << words[0] << " is now " << (on ? "true" : "false") << ".\n";
        return 0;
    }

    // The key and value are both checked here, before changeVault, so a bad value never opens the
    // vault.
    const Setting* setting = nullptr;
    for (const Setting& candidate : settingsTable)
        if (words[0] == candidate.key) setting = &candidate;
    if (!setting) throw args.usage("unknown setting “" + words[0] + "”");
    bool flag = false;
    std::int64_t number = 0;
    if (setting->isBoolean) {
        flag = readFlag();
    } else {
        std::optional<std::int64_t> parsed = parseInteger(text);
        // Whole-number settings take 0 to 1000000; text that does not parse, or that lies outside
        // that range, is refused.
        if (!parsed || *parsed < 0 || *parsed > 1000000)
            throw args.usage(words[0] + " is a whole number from 0 to 1000000");
        number = *parsed;
    }

    std::string shown;
    changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultSettings& stored = opened.store->payload().settings;
        if (setting->isBoolean)
            stored.*setting->flag = flag;
        else
            stored.*setting->number = number;
        opened.store->save();
        // The printed value is read back from the stored settings after the save, still inside the
        // lock.
        shown = settingText(*setting, stored);
    });
    env.out << setting->key << " is now " << shown << ".\n";
    return 0;
}

int trash(const Arguments& args, CommandEnvironment& env) {
    return moveThroughTrash(args, env, true);
}

int restore(const Arguments& args, CommandEnvironment& env) {
    return moveThroughTrash(args, env, false);
}

// The new password is asked for after the vault opens, so with --password-stdin it follows the
// master password (and Secret Key, when asked).
int passwd(const Arguments&, CommandEnvironment& env) {
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    std::string newPassword = env.prompter.newSecret("new master password");
    // Derived before the lock is taken: the app goes on serving meanwhile.
    VaultStore::NewKeys keys =
        opened.store->newKeysForPassword(opened.password, opened.secretKey, newPassword);
    VaultFileLock lock(env.vaultPath);
    VaultAccess::change(*opened.store, lock, [&] { opened.store->adopt(std::move(keys)); });
    env.out << "The master password is changed.\n";
    return 0;
}

int strengthen(const Arguments& args, CommandEnvironment& env) {
    // --iterations is required and is checked against 1 to maxIterations before the vault opens.
    std::optional<std::int64_t> iterations = args.integer("--iterations", 1, maxIterations);
    if (!iterations) throw args.usage("missing --iterations N");
    VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
    // Derived before the lock is taken: the app goes on serving meanwhile.
    VaultStore::NewKeys keys =
        opened.store->newKeysForIterations(opened.password, opened.secretKey, *iterations);
    VaultFileLock lock(env.vaultPath);
    VaultAccess::change(*opened.store, lock, [&] { opened.store->adopt(std::move(keys)); });
    env.out << "The vault's key is now derived with " << *iterations << " iterations.\n";
    return 0;
}

int rename(const Arguments& args, CommandEnvironment& env) {
    const std::string& name = args.positionals()[0];
    // An empty name is refused before the vault opens; any other text is passed to rename as given
    // and shown escaped.
    if (name.empty()) throw args.usage("the name must not be empty");
    changeVault(env, [&](VaultAccess::Opened& opened) { opened.store->rename(name); });
    env.out << "The vault is now called " << curly(name) << ".\n";
    return 0;
}

}  // namespace VaultCommands
