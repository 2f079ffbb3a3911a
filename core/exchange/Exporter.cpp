/*
 * Writes items as CSV, one line per item after a fixed header, with every cell quoted. The JSON
 * export is handed to the payload's own encoding and the pretty printer.
 */
#include "core/exchange/Exporter.h"

#include <optional>

namespace Exporter {

namespace {

void appendQuoted(std::string& out, std::string_view value) {
    out += '"';
    for (char c : value) {
        // Each quote is doubled, so a"b is written as "a""b" and a reader ends the cell only at a
        // single quote.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

std::string csv(const std::vector<Item>& items) {
    std::string out = csvHeader;
    for (const Item& item : items) {
        const std::string cells[] = {
            item.title,
            item.primaryURL().value_or(""),
            item.username().value_or(""),
            item.password().value_or(""),
            item.totpSecret().value_or(""),
            item.notes,
            joined(item.tags, ";"),
            std::string(rawValue(item.category)),
        };
        // Commas go only between cells, so each line has seven separators and no trailing comma.
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            if (i > 0) out += ',';
            appendQuoted(out, cells[i]);
        }
        out += '\n';
    }
    return out;
}

std::string json(const VaultPayload& payload) {
    return JsonText::pretty(payload.toJson());
}

}  // namespace Exporter
