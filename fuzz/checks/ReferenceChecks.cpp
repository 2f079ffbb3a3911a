// psr's secret references "psr://Item/field" and the field lookup they end in.
#include "cli/ItemLookup.h"
#include "cli/PercentEncoding.h"
#include "fuzz/checks/FuzzChecks.h"

namespace FuzzChecks {

void reference(std::string_view input) {
    std::string_view reference = input.substr(0, input.find('\n'));
    std::string_view itemText =
        reference.size() < input.size() ? input.substr(reference.size() + 1) : "";

    std::string_view rest = reference;
    if (rest.starts_with("psr://")) rest.remove_prefix(6);
    std::vector<std::string> pieces = ItemLookup::referencePieces(rest);

    // Leading slashes are dropped; the item part runs to the next slash and
    // the field part is everything after it, when not empty.
    std::string_view trimmed = rest.substr(std::min(rest.find_first_not_of('/'), rest.size()));
    std::size_t slash = trimmed.find('/');
    std::vector<std::string> expected;
    if (!trimmed.empty()) expected.emplace_back(trimmed.substr(0, slash));
    if (slash != std::string_view::npos && slash + 1 < trimmed.size())
        expected.emplace_back(trimmed.substr(slash + 1));
    require(pieces == expected, "referencePieces: wrong split");

    std::vector<std::string> names = {"password", "username", "totp", "notes"};
    for (const std::string& piece : pieces) {
        std::optional<std::string> decoded = PercentEncoding::decode(piece);
        if (!decoded) continue;
        std::optional<std::string> back =
            PercentEncoding::decode(PercentEncoding::encodeQuery(*decoded));
        require(back == decoded, "PercentEncoding: decoded text does not survive encoding");
        names.push_back(*decoded);
    }

    Json item;
    try {
        item = JsonText::parse(itemText);
    } catch (const Json::exception&) {
        return;
    }
    if (!item.is_object()) return;
    for (const std::string& name : names)
        ItemLookup::field(item, name);
    ItemLookup::textOf(item, "title");
    ItemLookup::stringOf(item, "id");
}

}  // namespace FuzzChecks
