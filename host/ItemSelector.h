#pragma once
// How the vault commands name an item: by its id (either case), or by its
// title matched whole without regard to case.
#include <string>
#include <vector>

#include "core/model/Item.h"

namespace ItemSelector {

// The one item of `candidates` that `query` names. `place` says where the
// candidates come from, for the messages ("in the vault", "in the trash").
// Throws CommandFailure when no item or several match; the message lists the
// candidates, one "ID  Title" line each (for no match: the titles containing
// the query, or every candidate when none does).
Item select(const std::vector<Item>& candidates, const std::string& query,
            const std::string& place);

// "ID  Title", the line the list command and the messages above print.
std::string line(const Item& item);

}  // namespace ItemSelector
