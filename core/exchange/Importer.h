#pragma once
// CSV files from other password managers and browsers, turned into new items.
// Pure transformations: reading the file and adding the items to a vault are
// the caller's work.
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace Importer
