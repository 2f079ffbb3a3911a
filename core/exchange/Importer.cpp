/*
 * Reads CSV exports from other password managers into login items. parseRows splits the text into
 * rows of cells and records the line on which each row begins. read matches lower-cased header
 * names against fixed name lists to find each property's column. It then builds one item per data
 * row and reports unused columns and skipped lines. importCSV keeps only the items, and identity
 * and isDuplicate compare items by category, title, primary URL, username and password.
 */
#include "core/exchange/Importer.h"

#include <algorithm>
#include <optional>

#include "core/common/AsciiText.h"
#include "core/common/Unicode.h"
#include "core/domain/DomainMatcher.h"

namespace Importer {

namespace {

// The rows of the text and, in `lines`, the line on which each row begins
// (counting line feeds, also those inside quoted cells).
std::vector<Row> parseRows(std::string_view text, std::vector<std::size_t>& lines) {
    // Walking scalars rather than bytes also turns malformed UTF-8 into U+FFFD,
    // so every cell is valid text that the vault's JSON writer accepts.
    const std::vector<char32_t> chars = Unicode::scalars(text);
    std::vector<Row> rows;
    Row row;
    std::string cell;
    bool inQuotes = false;
    std::size_t line = 1;
    std::size_t rowLine = 1;

    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'\n') ++line;
        if (inQuotes) {
            if (c == U'"') {
                // Inside quotes, a doubled quote is one literal quote and a single quote ends
                // quoting. Text after the closing quote still joins the same cell, so "ab"c reads
                // as abc.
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
            // A quote opens quoting wherever it appears in an unquoted cell, not only at the
            // cell's start.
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
                lines.push_back(rowLine);
                row.clear();
                // line was already advanced past this feed, so the next row starts on the
                // following line.
                rowLine = line;
                break;
            default:
                cell += Unicode::fromScalar(c);
        }
    }
    // Text without a final line feed still yields its last row. A trailing feed leaves both cell
    // and row empty, so no extra row is added.
    if (!cell.empty() || !row.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
        lines.push_back(rowLine);
    }

    // Rows whose cells are all empty, such as blank lines, are dropped together with their line
    // numbers. This keeps lines aligned index by index with the rows returned.
    std::vector<Row> kept;
    std::vector<std::size_t> keptLines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        if (std::all_of(r.begin(), r.end(), [](const std::string& s) { return s.empty(); }))
            continue;
        kept.push_back(std::move(rows[i]));
        keptLines.push_back(lines[i]);
    }
    lines = std::move(keptLines);
    return kept;
}

// Header names of each column, as they compare once lower-cased and trimmed.
using Names = std::vector<std::string_view>;
const Names titleNames{"title", "name", "account", "item name"};
const Names urlNames{"url", "website", "login_uri", "urls", "web site", "login url"};
const Names usernameNames{"username", "user", "login_username", "login", "email", "user name"};
const Names passwordNames{"password", "login_password", "pass"};
const Names notesNames{"notes", "note", "extra", "comments"};
const Names totpNames{"otpauth", "login_totp", "totp", "one-time password", "onetimepassword"};
const Names tagsNames{"tags", "folder", "grouping"};

// The index of the leftmost header cell that is one of the column's names.
std::optional<std::size_t> findColumn(const std::vector<std::string>& header, const Names& names) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (std::find(names.begin(), names.end(), header[i]) != names.end()) return i;
    }
    return std::nullopt;
}

std::vector<std::string> splitTags(std::string_view cell) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    // Pieces are split on both commas and slashes, so "Work/Email, Home" gives Work, Email and
    // Home. A piece of only spaces is kept as an empty tag.
    while (start <= cell.size()) {
        const auto end = std::min(cell.find_first_of(",/", start), cell.size());
        // Only pieces empty before trimming are dropped.
        if (end > start)
            tags.emplace_back(AsciiText::trimSpacesAndTabs(cell.substr(start, end - start)));
        start = end + 1;
    }
    return tags;
}

// The properties in the order their columns are looked for.
const Names* const allNames[] = {&titleNames, &urlNames,  &usernameNames, &passwordNames,
                                 &notesNames, &totpNames, &tagsNames};

}  // namespace

std::vector<Row> parseCSV(std::string_view text) {
    std::vector<std::size_t> lines;
    return parseRows(text, lines);
}

std::vector<std::string_view> knownHeaders() {
    std::vector<std::string_view> known;
    for (const Names* names : allNames)
        known.insert(known.end(), names->begin(), names->end());
    return known;
}

CsvImport read(std::string_view text, const std::string& vaultId, const Clock& clock) {
    std::vector<std::size_t> lines;
    const std::vector<Row> rows = parseRows(text, lines);
    CsvImport result;
    // Without any rows the result is returned as default-constructed. Otherwise the first row is
    // the header and rows counts only the rows after it.
    if (rows.empty()) return result;
    result.rows = rows.size() - 1;

    std::vector<std::string> header;
    // The header is kept twice: result.header keeps the original case for reporting, while header
    // is lower-cased for matching against the name lists.
    for (const auto& cell : rows.front()) {
        result.header.emplace_back(AsciiText::trimSpacesAndTabs(cell));
        header.emplace_back(AsciiText::trimSpacesAndTabs(Unicode::lower(cell)));
    }
    std::vector<bool> used(header.size(), false);
    std::optional<std::size_t> at[std::size(allNames)];
    for (std::size_t p = 0; p < std::size(allNames); ++p) {
        at[p] = findColumn(header, *allNames[p]);
        if (at[p]) used[*at[p]] = true;
    }
    // The file is usable when at least one header cell matched some property's names.
    result.hasUsableColumn = std::find(used.begin(), used.end(), true) != used.end();
    // The binding takes at in allNames order, so the two lists must stay in the same order or
    // properties would swap columns.
    const auto& [titleAt, urlAt, usernameAt, passwordAt, notesAt, totpAt, tagsAt] = at;

    for (std::size_t column = 0; column < header.size(); ++column) {
        if (used[column]) continue;
        // Unused columns with a header are reported by their trimmed header text. Headerless ones
        // are reported by 1-based position, so the third column appears as "column 3".
        if (!result.header[column].empty()) {
            result.unusedColumns.push_back(result.header[column]);
            continue;
        }
        // A column without a header is worth a word only when it holds something.
        bool holdsText = std::any_of(rows.begin() + 1, rows.end(), [&](const Row& row) {
            return column < row.size() && !row[column].empty();
        });
        if (holdsText) result.unusedColumns.push_back("column " + std::to_string(column + 1));
    }

    for (std::size_t r = 1; r < rows.size(); ++r) {
        const Row& row = rows[r];
        // A missing column, or a cell beyond the end of a short row, is empty.
        auto cell = [&](const std::optional<std::size_t>& column) -> std::string {
            return column && *column < row.size() ? row[*column] : std::string();
        };

        const std::string url = cell(urlAt);
        std::string title = cell(titleAt);
        if (title.empty()) title = DomainMatcher::host(url).value_or("Imported login");

        Item item = Item::make(vaultId, ItemCategory::login, title, clock.now());
        if (!url.empty()) item.urls = {url};
        item.setField("username", cell(usernameAt), FieldKind::email);
        item.setField("password", cell(passwordAt), FieldKind::concealed);
        item.setField("one-time password", cell(totpAt), FieldKind::totp);
        item.notes = cell(notesAt);
        if (const std::string tags = cell(tagsAt); !tags.empty()) item.tags = splitTags(tags);

        // A row with neither password nor username becomes a secure note if it has notes, and all
        // its fields, including any one-time secret, are cleared. Otherwise the row is skipped and
        // its starting line is recorded.
        if (!item.password() && !item.username()) {
            if (item.notes.empty()) {
                // lines was filtered together with rows, so lines[r] is this row's starting line
                // in the file.
                result.skippedLines.push_back(lines[r]);
                continue;
            }
            item.category = ItemCategory::secureNote;
            item.fields.clear();
        }
        result.items.push_back(std::move(item));
    }
    return result;
}

// The row count, header, unused columns and skipped lines are discarded here.
std::vector<Item> importCSV(std::string_view text, const std::string& vaultId, const Clock& clock) {
    return read(text, vaultId, clock).items;
}

// A missing URL, username or password becomes empty text, so an absent value and an empty one give
// the same identity.
Identity identity(const Item& item) {
    return {std::string(rawValue(item.category)), item.title, item.primaryURL().value_or(""),
            item.username().value_or(""), item.password().value_or("")};
}

bool isDuplicate(const Item& a, const Item& b) {
    return identity(a) == identity(b);
}

}  // namespace Importer
