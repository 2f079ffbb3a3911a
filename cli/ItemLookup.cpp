#include "cli/ItemLookup.h"

#include "cli/ApiClient.h"
#include "cli/Output.h"
#include "cli/PercentEncoding.h"
#include "cli/Text.h"
#include "core/common/DisplayText.h"
#include "core/common/Uuid.h"

namespace ItemLookup {

namespace {

constexpr std::string_view scheme = "psr://";

Json fetch(const Session& session, const std::string& id) {
    return ApiClient::expectOk(ApiClient::request(session, "GET", "/v1/items/" + id, nullptr, true),
                               ApiClient::isObject);
}

}  // namespace

std::string stringOf(const Json& object, const char* key) {
    auto member = object.find(key);
    return member != object.end() && member->is_string() ? member->get<std::string>() : "";
}

std::string textOf(const Json& object, const char* key) {
    auto member = object.find(key);
    if (member == object.end() || member->is_null()) return "";
    if (member->is_string()) return member->get<std::string>();
    return JsonText::compact(*member);
}

Json findItem(const Session& session, const std::string& query) {
    if (Uuid::isValid(query)) return fetch(session, query);

    Json results = ApiClient::expectOk(
        ApiClient::request(session, "GET", "/v1/items?q=" + PercentEncoding::encodeQuery(query),
                           nullptr, true),
        ApiClient::isArrayOfObjects);

    std::vector<const Json*> exact;
    for (const Json& result : results) {
        auto title = result.find("title");
        if (title != result.end() && title->is_string() &&
            Text::equalsIgnoringCase(title->get_ref<const std::string&>(), query))
            exact.push_back(&result);
    }
    const Json* chosen = nullptr;
    // An exact title match wins only when it is the only one: for "mail" with results "Mail" and
    // "Gmail", Mail is chosen; with two titles "Mail" and nothing else, the several-matches list
    // is shown.
    if (exact.size() == 1) {
        chosen = exact.front();
    } else if (results.size() == 1) {
        chosen = &results.front();
    } else if (results.empty()) {
        Output::fail("No item matches “" + DisplayText::escaped(query) + "”.");
    } else {
        std::string message = "Several items match “" + DisplayText::escaped(query) + "”:";
        for (const Json& result : results)
            message += "\n  " + DisplayText::escaped(textOf(result, "id")) + "  " +
                       DisplayText::escaped(textOf(result, "title"));
        Output::fail(message);
    }
    // The chosen search row is fetched again by id, so field reads the item as the single-item
    // request returns it.
    return fetch(session, stringOf(*chosen, "id"));
}

std::optional<std::string> field(const Json& item, const std::string& name) {
    // A built-in member that is absent or not text is no failure: the custom fields are searched
    // next under the same name.
    if (name == "password" || name == "username" || name == "totp" || name == "notes") {
        auto member = item.find(name);
        if (member != item.end() && member->is_string()) return member->get<std::string>();
    }
    auto fields = item.find("fields");
    if (fields == item.end() || !ApiClient::isArrayOfObjects(*fields)) return std::nullopt;
    for (const Json& entry : *fields) {
        auto label = entry.find("label");
        if (label == entry.end() || !label->is_string() ||
            !Text::equalsIgnoringCase(label->get_ref<const std::string&>(), name))
            continue;
        auto value = entry.find("value");
        if (value != entry.end() && value->is_string()) return value->get<std::string>();
        // Only the first matching label counts; a non-text value there gives nullopt even when a
        // later entry has the same label.
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> referencePieces(std::string_view rest) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '/') continue;
        if (i > start) {
            pieces.emplace_back(rest.substr(start, i - start));
            start = i + 1;
            // After the first non-empty piece the loop stops, so the rest, slashes included,
            // becomes the field: "//Mail/a/b" gives "Mail" and "a/b", and "Mail/" gives only
            // "Mail".
            break;
        }
        start = i + 1;
    }
    if (start < rest.size()) pieces.emplace_back(rest.substr(start));
    return pieces;
}

std::string resolve(const Session& session, const std::string& text) {
    if (!text.starts_with(scheme)) return text;
    std::vector<std::string> pieces = referencePieces(std::string_view(text).substr(scheme.size()));
    if (pieces.empty()) Output::fail("The reference “" + text + "” names no item.");
    for (std::string& piece : pieces)
        if (auto decoded = PercentEncoding::decode(piece)) piece = *decoded;

    Json item = findItem(session, pieces[0]);
    std::string name = pieces.size() > 1 ? pieces[1] : "password";
    if (auto value = field(item, name)) return *value;
    Output::fail("No field “" + name + "” on " + DisplayText::escaped(stringOf(item, "title")));
}

}  // namespace ItemLookup
