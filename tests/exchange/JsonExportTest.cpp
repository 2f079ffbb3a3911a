/*
 * Exports a payload of two vaults, a login with a password history, a trashed note and a changed
 * setting. It then checks that the JSON text parses back into an equal payload and is laid out
 * indented with sorted keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/common/Uuid.h"
#include "core/exchange/Exporter.h"

namespace {

TEST(ExportJSON, WritesTheWholePayloadReadablyAndReadsBack) {
    // parse yields an optional that is dereferenced unchecked, so the literal must be a valid ISO
    // date.
    const Date now = *IsoDate::parse("2025-03-01T09:30:00Z");
    VaultPayload payload;
    payload.vaults = {Vault::personal(), Vault::make("Work", "briefcase", false)};
    Item active = Item::make(payload.vaults[0].id, ItemCategory::login, "Mail", now);
    active.setField("password", "first", FieldKind::concealed);
    // Moves the first password into the history before it is replaced, so the export must still
    // carry the value first, as the last expectation checks.
    active.recordVersion();
    active.setField("password", "second", FieldKind::concealed);
    Item trashed = Item::make(payload.vaults[1].id, ItemCategory::secureNote, "Old", now);
    trashed.trashedAt = now;
    payload.items = {active, trashed};
    payload.settings.travelMode = true;

    const std::string text = Exporter::json(payload);

    // Every item, trashed ones and history included, reads back unchanged.
    EXPECT_EQ(VaultPayload::fromJson(JsonText::parse(text), Date{}), payload);
    // Plain JSON, indented one member per line, keys in sorted order.
    EXPECT_EQ(text.rfind("{\n  \"items\": [\n", 0), 0u) << text.substr(0, 40);
    // Each search begins with a line break and two spaces, so it matches only top-level keys.
    // Because settings sorts before vaults, it must be found earlier in the text.
    EXPECT_LT(text.find("\n  \"settings\": {"), text.find("\n  \"vaults\": ["));
    EXPECT_NE(text.find("\"trashedAt\": \"2025-03-01T09:30:00Z\""), std::string::npos);
    EXPECT_NE(text.find("\"value\": \"first\""), std::string::npos);
}

}  // namespace
