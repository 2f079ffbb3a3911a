#include "core/server/ActivityEntry.h"

#include "core/common/Uuid.h"

ActivityEntry ActivityEntry::make(Date at, std::string client, std::string action,
                                  std::string detail) {
    return ActivityEntry{Uuid::make(), at, std::move(client), std::move(action), std::move(detail)};
}

Json ActivityEntry::toJson() const {
    return Json{{"id", Uuid::toJson(id)},
                {"at", IsoDate::toJson(at)},
                {"client", client},
                {"action", action},
                {"detail", detail}};
}
