/*
 * Tests the Vault and VaultSettings models. Vaults are made with fresh ids and read strictly, with
 * all four keys required and non-null. Settings fill any missing or null key with a default and
 * refuse only wrong types. visibleVaults joins the two by filtering a vault list on the travel
 * mode setting.
 */
#include <gtest/gtest.h>

#include "core/common/AsciiText.h"
#include "core/common/Uuid.h"
#include "core/model/Vault.h"
#include "core/model/VaultSettings.h"

namespace {

TEST(VaultTest, MakesFreshIdsAndRoundTrips) {
    Vault a = Vault::make("Work", "briefcase", false);
    Vault b = Vault::make("Work", "briefcase", false);
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(Uuid::isValid(a.id));

    Json json = a.toJson();
    // The writer emits exactly these four keys and nothing else.
    EXPECT_EQ(
        json,
        Json({{"id", a.id}, {"name", "Work"}, {"symbol", "briefcase"}, {"travelSafe", false}}));
    EXPECT_EQ(Vault::fromJson(json), a);

    // personal() gives the default vault, marked travel safe.
    Vault personal = Vault::personal();
    EXPECT_EQ(personal.name, "Personal");
    EXPECT_EQ(personal.symbol, "house");
    EXPECT_TRUE(personal.travelSafe);
}

TEST(VaultTest, ReadingIsStrict) {
    const Json good = Vault::make("Work", "briefcase", true).toJson();
    Json lowerId = good;
    // A lower-case id is accepted and returned in upper case.
    lowerId["id"] = AsciiText::lower(good["id"].get<std::string>());
    EXPECT_EQ(Vault::fromJson(lowerId).id, good["id"]);  // either case in, upper case out

    // Each key is required and null counts as missing, unlike in VaultSettings.
    for (const char* key : {"id", "name", "symbol", "travelSafe"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(Vault::fromJson(missing), Json::exception) << key << " missing";
        Json null = good;
        null[key] = nullptr;
        EXPECT_THROW(Vault::fromJson(null), Json::exception) << key << " null";
    }
    Json wrong = good;
    wrong["travelSafe"] = "yes";
    EXPECT_THROW(Vault::fromJson(wrong), Json::exception);
    wrong = good;
    wrong["id"] = "not-a-uuid";
    EXPECT_THROW(Vault::fromJson(wrong), Json::exception);
}

TEST(VaultSettingsTest, MissingOrNullKeysTakeTheirDefaults) {
    // The defaults are a 10 minute lock, a 90 second clipboard clear, travel mode off and the
    // other two flags on, equal to a default-constructed value.
    VaultSettings empty = VaultSettings::fromJson(Json::object());
    EXPECT_EQ(empty.autoLockMinutes, 10);
    EXPECT_EQ(empty.clipboardClearSeconds, 90);
    EXPECT_FALSE(empty.travelMode);
    EXPECT_TRUE(empty.vuvovidoriOnline);
    EXPECT_TRUE(empty.lockOnSleep);
    EXPECT_EQ(empty, VaultSettings{});

    VaultSettings travel =
        VaultSettings::fromJson({{"travelMode", true}, {"autoLockMinutes", nullptr}});
    VaultSettings expected;
    expected.travelMode = true;
    EXPECT_EQ(travel, expected);

    VaultSettings custom;
    custom.autoLockMinutes = 3;
    // Zero is kept as a value, not taken as missing.
    custom.clipboardClearSeconds = 0;
    custom.vuvovidoriOnline = false;
    custom.lockOnSleep = false;
    Json written = custom.toJson();
    // All five keys are written, even those at their defaults.
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(VaultSettings::fromJson(written), custom);
}

TEST(VaultSettingsTest, WrongTypesFail) {
    // 1.5 fails as well, since an integer setting refuses a floating-point number, and a document
    // that is not an object fails too.
    for (const Json& bad : {Json{{"autoLockMinutes", "10"}}, Json{{"autoLockMinutes", 1.5}},
                            Json{{"clipboardClearSeconds", true}}, Json{{"travelMode", 1}},
                            Json{{"lockOnSleep", "false"}}, Json::array()}) {
        EXPECT_THROW(VaultSettings::fromJson(bad), Json::exception) << bad.dump();
    }
}

TEST(VaultSettingsTest, TravelModeShowsOnlyTravelSafeVaultsInOrder) {
    Vault a = Vault::make("A", "house", true);
    Vault b = Vault::make("B", "briefcase", false);
    Vault c = Vault::make("C", "star", true);
    std::vector<Vault> vaults = {a, b, c};

    VaultSettings settings;
    // Outside travel mode every vault is visible; in it, only travel-safe ones in their original
    // order, and a list with none of those yields nothing.
    EXPECT_EQ(visibleVaults(vaults, settings), vaults);
    settings.travelMode = true;
    EXPECT_EQ(visibleVaults(vaults, settings), (std::vector<Vault>{a, c}));
    EXPECT_TRUE(visibleVaults({b}, settings).empty());
}

}  // namespace
