#pragma once
// CSV files from other password managers and browsers, turned into new items.
// Pure transformations: reading the file and adding the items to a vault are
// the caller's work.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Clock.h"
#include "core/model/Item.h"

namespace Importer {

using Row = std::vector<std::string>;

// Splits CSV text into rows of cells, in file order. Cells are separated by
// "," and rows by LF or CR LF; a double quote opens a quoted stretch (also in
// the middle of a cell) in which commas and line breaks are kept and a doubled
// quote stands for one. Lone carriage returns outside quotes are dropped, an
// unterminated quote closes at the end of the text, and rows whose cells are
// all empty are left out. Nothing is trimmed. Malformed UTF-8 reads as U+FFFD.
// Never fails.
std::vector<Row> parseCSV(std::string_view text);

// New logins for the vault `vaultId`, one per data row after the header row,
// in row order; nothing is stored. Columns are found by their header names
// (case and surrounding spaces and tabs ignored; the leftmost synonym wins):
// title, URL, username, password, notes, one-time secret and tags. A row
// without title takes the URL's host, else "Imported login"; tags split at
// "," and "/". A row with neither username nor password becomes a secure note
// without fields when it has notes, and is skipped otherwise. Items are
// created at clock.now(). Never fails; text without data rows gives no items.
std::vector<Item> importCSV(std::string_view text, const std::string& vaultId,
                            const Clock& clock = Clock::system());

// What importCSV makes of a text, with what it leaves out, so that the user
// can be told.
struct CsvImport {
    std::vector<Item> items;
    std::vector<std::string> header;         // the first row's cells, trimmed
    std::vector<std::string> unusedColumns;  // header names no property reads; a
                                             // column without a name that holds
                                             // text is "column N" (from 1)
    std::vector<std::size_t> skippedLines;   // the line (from 1) where each
                                             // skipped row begins
    std::size_t rows = 0;                    // rows after the header
    bool hasUsableColumn = false;            // a header name of some property
};
// importCSV with that account. Never fails.
CsvImport read(std::string_view text, const std::string& vaultId,
               const Clock& clock = Clock::system());

// Every header name a column is recognised by, property by property.
std::vector<std::string_view> knownHeaders();

// What makes two items the same entry, as a second import of a file repeats
// it: category, title, first address, user name and password (empty when
// absent). Computed once per item, so that large vaults compare quickly.
using Identity = std::array<std::string, 5>;
Identity identity(const Item& item);
// Whether the two identities are equal.
bool isDuplicate(const Item& a, const Item& b);

}  // namespace Importer
