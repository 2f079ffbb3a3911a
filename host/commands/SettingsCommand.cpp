/*
 * Shows and changes two kinds of settings. The vault's own settings are reached through a table of
 * pointers to VaultSettings members and need the opened vault. The extension's autofill switches
 * live in an app-wide file that is read and written without opening the vault. With no words, both
 * kinds are printed. With KEY VALUE, VALUE is parsed first, and then either the switch file or the
 * vault (through CommandSupport::changeVault) is written.
 */
#include "host/commands/SettingsCommand.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/model/VaultSettings.h"
#include "core/vault/VaultStore.h"
#include "host/AutofillSettings.h"
#include "host/VaultAccess.h"
#include "host/commands/CommandSupport.h"

namespace {

// The settings a user may change, with how each value is read and shown.
struct Setting {
    // key is the name the user types and sees. A boolean entry sets only flag and a number entry
    // sets only number; settingText reads the one that isBoolean selects.
    const char* key;
    bool isBoolean;
    std::int64_t VaultSettings::*number;
    bool VaultSettings::*flag;
};

// Each key appears once here. The lookup in run keeps the last match, which is therefore the only
// one.
const Setting settingsTable[] = {
    {"autoLockMinutes", false, &VaultSettings::autoLockMinutes, nullptr},
    {"clipboardClearSeconds", false, &VaultSettings::clipboardClearSeconds, nullptr},
    {"travelMode", true, nullptr, &VaultSettings::travelMode},
    {"vuvovidoriOnline", true, nullptr, &VaultSettings::vuvovidoriOnline},
    {"lockOnSleep", true, nullptr, &VaultSettings::lockOnSleep},
};

// `palisor settings` names the extension's switches autofill.KEY.
constexpr const char* autofillPrefix = "autofill.";

// Booleans print as true or false and numbers in decimal; for example, an autoLockMinutes of 15
// prints "15".
std::string settingText(const Setting& setting, const VaultSettings& settings) {
    if (setting.isBoolean) return settings.*setting.flag ? "true" : "false";
    return std::to_string(settings.*setting.number);
}

}  // namespace

SettingsCommand::SettingsCommand()
    : Command({
          .name = "settings",
          .summary = "show or change a vault setting",
          .synopsis = "[KEY VALUE]",
          .details =
              "Without arguments prints every setting; with KEY VALUE changes one:\n"
              "  autoLockMinutes N, clipboardClearSeconds N (whole numbers, 0 or more),\n"
              "  travelMode, vuvovidoriOnline, lockOnSleep (true or false).\n"
              "The browser extension's switches, kept for the whole app rather than the vault\n"
              "and changed without the master password (true or false, all true at first):\n"
              "  autofill.inlineMenu     the Palisor button in login fields and its menu\n"
              "  autofill.oneTimeCodes   filling one-time-code fields\n"
              "  autofill.generate       a generated password offered in new-password fields\n"
              "  autofill.offerSave      offering to save or update a login after sign-in\n",
          .maxPositionals = 2,
      }) {}

int SettingsCommand::run(const Arguments& args, CommandEnvironment& env) const {
    const std::vector<std::string>& words = args.positionals();
    // A KEY without a VALUE is refused before anything is opened. An empty list means everything
    // is printed.
    if (words.size() == 1) throw args.usage("missing VALUE");
    if (words.empty()) {
        // Printing reads the opened vault, so the password is asked even when settings are only
        // shown.
        VaultAccess::Opened opened = VaultAccess::open(env.vaultPath, env.prompter, env.keys);
        for (const Setting& setting : settingsTable)
            env.out << setting.key << " " << settingText(setting, opened.store->payload().settings)
                    << "\n";
        // The switches follow, each printed as autofill.KEY with its stored state.
        for (const auto& [key, on] : AutofillSettings::read(AutofillSettings::defaultPath()))
            env.out << autofillPrefix << key << " " << (on ? "true" : "false") << "\n";
        return 0;
    }

    const std::string& text = words[1];
    // Accepts true, false, on and off, and returns whether the text was true or on, so "off"
    // stores false. Any other text is a usage error.
    auto readFlag = [&] {
        if (text != "true" && text != "false" && text != "on" && text != "off")
            throw args.usage(words[0] + " is true or false");
        return text == "true" || text == "on";
    };
    // The extension's switches belong to the app, not to the vault: no
    // password is needed to change them.
    if (words[0].starts_with(autofillPrefix)) {
        // For example, "autofill.generate" leaves the key "generate", which must match one of the
        // entries in AutofillSettings::switches().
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

    // Vault settings are looked up only after the autofill prefix has been ruled out.
    const Setting* setting = nullptr;
    for (const Setting& candidate : settingsTable)
        if (words[0] == candidate.key) setting = &candidate;
    if (!setting) throw args.usage("unknown setting “" + words[0] + "”");
    bool flag = false;
    std::int64_t number = 0;
    // VALUE is parsed and range-checked before changeVault runs, so a bad value fails without
    // asking for the password. For example, "-1" and "1000001" are refused, and "0" is accepted.
    if (setting->isBoolean) {
        flag = readFlag();
    } else {
        std::optional<std::int64_t> parsed = parseInteger(text);
        if (!parsed || *parsed < 0 || *parsed > 1000000)
            throw args.usage(words[0] + " is a whole number from 0 to 1000000");
        number = *parsed;
    }

    std::string shown;
    // Inside changeVault the chosen member is set and the store is saved.
    CommandSupport::changeVault(env, [&](VaultAccess::Opened& opened) {
        VaultSettings& stored = opened.store->payload().settings;
        if (setting->isBoolean)
            stored.*setting->flag = flag;
        else
            stored.*setting->number = number;
        opened.store->save();
        // shown is read back from the stored settings after the save, so the message reports the
        // value that was written.
        shown = settingText(*setting, stored);
    });
    env.out << setting->key << " is now " << shown << ".\n";
    return 0;
}
