/*
 * Reads and writes the app-wide autofill switches in a small JSON file, filling in a default for
 * anything absent. read combines the fixed switch table with whatever stored finds on disk. set
 * rewrites the file from read's result, so the written file holds only the table's keys plus the
 * one set.
 */
#include "host/AutofillSettings.h"

#include "core/common/FileSystem.h"
#include "core/common/Json.h"
#include "host/AppPaths.h"

namespace AutofillSettings {

namespace {

constexpr Switch table[] = {
    {"inlineMenu", "the Palisor button in login fields and its menu of logins"},
    {"oneTimeCodes", "filling one-time-code fields"},
    {"generate", "offering a generated password in new-password fields"},
    {"offerSave", "offering to save or update a login after a form is sent"},
};

Json stored(const std::string& path) {
    try {
        std::optional<Json> json = JsonText::tryParse(FileSystem::real().read(path));
        if (json && json->is_object()) return *json;
    } catch (const std::exception&) {
        // missing or unreadable: every switch keeps its default
    }
    // A file holding valid JSON that is not an object, such as [true], is treated like a missing
    // one.
    return Json::object();
}

}  // namespace

std::span<const Switch> switches() {
    return table;
}

std::string defaultPath() {
    return AppPaths::dataDirectory() + "/autofill.json";
}

std::map<std::string, bool> read(const std::string& path) {
    Json json = stored(path);
    std::map<std::string, bool> values;
    for (const Switch& entry : table)
        values[entry.key] = JsonRead::looseBoolean(json, entry.key).value_or(true);
    return values;
}

void set(const std::string& path, const std::string& key, bool on) {
    Json json = Json::object();
    for (const auto& [name, value] : read(path))
        json[name] = value;
    json[key] = on;
    // The data directory may not exist yet, so it is created private before the write.
    AppPaths::makePrivateDirectory(FileSystem::directoryOf(path));
    FileSystem::real().writeAtomically(path, JsonText::pretty(json) + "\n");
}

}  // namespace AutofillSettings
