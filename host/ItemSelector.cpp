/*
 * Resolves a user's query to exactly one item: an id match wins first, then a whole-title match
 * ignoring case. Failing both, it throws a CommandFailure whose message lists alternatives, each
 * built by listing from line.
 */
#include "host/ItemSelector.h"

#include "core/common/DisplayText.h"
#include "core/common/Unicode.h"
#include "core/common/Uuid.h"
#include "host/CommandErrors.h"

namespace ItemSelector {

std::string line(const Item& item) {
    // Titles come from any paired client: shown escaped.
    return item.id + "  " + DisplayText::escaped(item.title);
}

namespace {

std::string listing(const std::vector<Item>& items) {
    std::string text;
    for (const Item& item : items)
        text += "\n  " + line(item);
    return text;
}

}  // namespace

Item select(const std::vector<Item>& candidates, const std::string& query,
            const std::string& place) {
    // The parsed form is compared, so a query that parses as an id but names no candidate still
    // falls through to the title search.
    if (std::optional<std::string> id = Uuid::parse(query)) {
        for (const Item& item : candidates)
            if (item.id == *id) return item;
    }
    std::vector<Item> matches;
    for (const Item& item : candidates)
        if (Unicode::equalsIgnoringCase(item.title, query)) matches.push_back(item);
    if (matches.size() == 1) return matches.front();
    if (matches.size() > 1)
        throw CommandFailure("Several items " + place + " are called “" +
                             DisplayText::escaped(query) +
                             "”. Name one by its id:" + listing(matches));

    // Near matches are titles containing the query. With none, every candidate is listed, and with
    // no candidates at all the message ends after its first sentence.
    std::vector<Item> near;
    for (const Item& item : candidates)
        if (Unicode::containsIgnoringCase(item.title, query)) near.push_back(item);
    std::string message = "No item " + place + " is called “" + DisplayText::escaped(query) + "”.";
    if (!near.empty())
        message += " Did you mean:" + listing(near);
    else if (!candidates.empty())
        message += " The items " + place + " are:" + listing(candidates);
    throw CommandFailure(message);
}

}  // namespace ItemSelector
