#include "core/exchange/Importer.h"

#include <algorithm>

#include "core/common/Unicode.h"

namespace Importer {

std::vector<Row> parseCSV(std::string_view text) {
    // Walking scalars rather than bytes also turns malformed UTF-8 into U+FFFD,
    // so every cell is valid text that the vault's JSON writer accepts.
    const std::vector<char32_t> chars = Unicode::scalars(text);
    std::vector<Row> rows;
    Row row;
    std::string cell;
    bool inQuotes = false;

    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (inQuotes) {
            if (c == U'"') {
                if (i + 1 < chars.size() && chars[i + 1] == U'"') {
                    cell += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                cell += Unicode::fromScalar(c);
            }
            continue;
        }
        switch (c) {
            case U'"':
                inQuotes = true;
                break;
            case U',':
                row.push_back(std::move(cell));
                cell.clear();
                break;
            case U'\r':
                // Dropped alone; before a line feed the feed ends the row.
                break;
            case U'\n':
                row.push_back(std::move(cell));
                cell.clear();
                rows.push_back(std::move(row));
                row.clear();
                break;
            default:
                cell += Unicode::fromScalar(c);
        }
    }
    if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }

    std::erase_if(rows, [](const Row& r) {
        return std::all_of(r.begin(), r.end(), [](const std::string& s) { return s.empty(); });
    });
    return rows;
}

}  // namespace Importer
