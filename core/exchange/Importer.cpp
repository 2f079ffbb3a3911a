#include "core/exchange/Importer.h"

#include <algorithm>
#include <optional>

#include "core/common/Unicode.h"
#include "core/vuvovidori/DomainMatcher.h"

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

namespace {

// Header names of each column, as they compare once lower-cased and trimmed.
using Names = std::vector<std::string_view>;
const Names titleNames{"title", "name", "account", "item name"};
const Names urlNames{"url", "website", "login_uri", "urls", "web site", "login url"};
const Names usernameNames{"username", "user", "login_username", "login", "email", "user name"};
const Names passwordNames{"password", "login_password", "pass"};
const Names notesNames{"notes", "note", "extra", "comments"};
const Names totpNames{"otpauth", "login_totp", "totp", "one-time password", "onetimepassword"};
const Names tagsNames{"tags", "folder", "grouping"};

// Removes spaces and tabs (only those) from both ends.
std::string trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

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
    while (start <= cell.size()) {
        const auto end = std::min(cell.find_first_of(",/", start), cell.size());
        // Only pieces empty before trimming are dropped.
        if (end > start) tags.push_back(trimSpacesAndTabs(cell.substr(start, end - start)));
        start = end + 1;
    }
    return tags;
}

}  // namespace

std::vector<Item> importCSV(std::string_view text, const std::string& vaultId, const Clock& clock) {
    const std::vector<Row> rows = parseCSV(text);
    if (rows.size() < 2) return {};

    std::vector<std::string> header;
    for (const auto& cell : rows.front())
        header.push_back(trimSpacesAndTabs(Unicode::lower(cell)));
    const auto titleAt = findColumn(header, titleNames);
    const auto urlAt = findColumn(header, urlNames);
    const auto usernameAt = findColumn(header, usernameNames);
    const auto passwordAt = findColumn(header, passwordNames);
    const auto notesAt = findColumn(header, notesNames);
    const auto totpAt = findColumn(header, totpNames);
    const auto tagsAt = findColumn(header, tagsNames);

    std::vector<Item> items;
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
        // A missing column, or a cell beyond the end of a short row, is empty.
        auto cell = [&](const std::optional<std::size_t>& at) -> std::string {
            return at && *at < row->size() ? (*row)[*at] : std::string();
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

        if (!item.password() && !item.username()) {
            if (item.notes.empty()) continue;
            item.category = ItemCategory::secureNote;
            item.fields.clear();
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace Importer
