// CSV files from other password managers.
#include <algorithm>

#include "core/common/Date.h"
#include "core/exchange/Exporter.h"
#include "core/exchange/Importer.h"
#include "fuzz/checks/FuzzChecks.h"

namespace FuzzChecks {

namespace {

// Every imported item must carry this id as its vault.
const std::string vaultId = "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// What an export writes of an item and an import reads back.
bool sameExportedContent(const Item& a, const Item& b) {
    // Compares only what a CSV export carries, so ids, history and dates are left out.
    return a.category == b.category && a.title == b.title && a.urls == b.urls &&
           a.username() == b.username() && a.password() == b.password() &&
           a.totpSecret() == b.totpSecret() && a.notes == b.notes;
}

}  // namespace

void csv(std::string_view input) {
    std::vector<Importer::Row> rows = Importer::parseCSV(input);
    for (const Importer::Row& row : rows)
        require(
            std::any_of(row.begin(), row.end(), [](const std::string& s) { return !s.empty(); }),
            "parseCSV: kept a row of empty cells");

    const ManualClock clock(fromUnixSeconds(1700000000));
    std::vector<Item> items = Importer::importCSV(input, vaultId, clock);
    // Items number at most one fewer than rows: 3 rows allow 2 items, and 0 or 1 row allows none;
    // the max keeps zero rows from failing when no items come back.
    require(items.size() + 1 <= std::max<std::size_t>(rows.size(), 1), "importCSV: too many items");
    for (const Item& item : items) {
        require(item.vaultId == vaultId, "importCSV: wrong vault");
        require(!item.title.empty(), "importCSV: empty title");
        // The fixed clock gives the same instant on every call, so both dates must equal it
        // exactly.
        require(item.createdAt == clock.now() && item.updatedAt == clock.now(),
                "importCSV: dates not now");
        // Every item takes one of two shapes: a note with text and no fields, or a login holding a
        // username or a password.
        if (item.category == ItemCategory::secureNote) {
            require(item.fields.empty() && !item.notes.empty(), "importCSV: malformed secure note");
        } else {
            require(item.category == ItemCategory::login, "importCSV: neither login nor note");
            require(item.username() || item.password(), "importCSV: login without credentials");
        }
    }

    // Exporting the items and importing the export gives them back.
    std::vector<Item> again = Importer::importCSV(Exporter::csv(items), vaultId, clock);
    // Items are compared by position, so the export and re-import must also keep their order.
    require(again.size() == items.size(), "CSV export and import: item count changed");
    for (std::size_t i = 0; i < items.size(); ++i)
        require(sameExportedContent(items[i], again[i]), "CSV export and import: item changed");
}

}  // namespace FuzzChecks
