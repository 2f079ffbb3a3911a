#pragma once
// The browser extension's switches: what GET /v1/status reports as
// "autofill" and `palisor settings autofill.KEY` changes. They belong to the
// app, not to one vault, and live in <data directory>/autofill.json, a JSON
// object of Booleans. Every switch is on unless the file turns it off; a file
// that is missing or cannot be read counts as all on.
#include <map>
#include <span>
#include <string>

namespace AutofillSettings {

struct Switch {
    const char* key;      // as reported in "autofill"
    const char* meaning;  // one line for the help text
};

// inlineMenu, oneTimeCodes, generate, offerSave.
std::span<const Switch> switches();

// dataDirectory() + "/autofill.json".
std::string defaultPath();

// Every switch with its value; keys the file holds beyond the known ones and
// members that are not Booleans are ignored.
std::map<std::string, bool> read(const std::string& path);

// Sets one known switch and writes the file atomically (mode 0600). Throws
// std::system_error when it cannot be written.
void set(const std::string& path, const std::string& key, bool on);

}  // namespace AutofillSettings
