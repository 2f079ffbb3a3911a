/*
 * Maps client kinds to and from their raw strings through one EnumTable, and converts paired
 * clients to and from JSON. toJson writes the kind through rawValue, and fromJson turns it back
 * through apiClientKindFromRawValue, so both directions share the same table.
 */
#include "core/server/APIClient.h"

#include "core/common/EnumTable.h"
#include "core/common/Uuid.h"

namespace {
constexpr EnumTable::Entry<APIClient::Kind> kinds[] = {
    {APIClient::Kind::browserExtension, "extension"},
    {APIClient::Kind::agent, "agent"},
    {APIClient::Kind::cli, "cli"},
};
// Compile-time check, through EnumTable::inCaseOrder, that the entries follow the enum's
// declaration order.
static_assert(EnumTable::inCaseOrder(kinds));
}  // namespace

std::string_view rawValue(APIClient::Kind kind) {
    return EnumTable::raw(kinds, kind);
}

std::optional<APIClient::Kind> apiClientKindFromRawValue(std::string_view raw) {
    return EnumTable::fromRaw(kinds, raw);
}

Json APIClient::toJson() const {
    Json json = {{"id", Uuid::toJson(id)},
                 {"name", name},
                 {"kind", rawValue(kind)},
                 {"tokenHash", tokenHash},
                 {"createdAt", IsoDate::toJson(createdAt)}};
    // A client that was never used has no lastUsedAt key at all, rather than a null.
    if (lastUsedAt) json["lastUsedAt"] = IsoDate::toJson(*lastUsedAt);
    return json;
}

APIClient APIClient::fromJson(const Json& json) {
    APIClient client;
    client.id = Uuid::fromJson(JsonRead::member(json, "id"));
    client.name = JsonRead::string(json, "name");
    std::string kind = JsonRead::string(json, "kind");
    auto parsedKind = apiClientKindFromRawValue(kind);
    if (!parsedKind) JsonRead::typeError(json["kind"], "unknown client kind \"" + kind + "\"");
    client.kind = *parsedKind;
    client.tokenHash = JsonRead::string(json, "tokenHash");
    client.createdAt = IsoDate::fromJson(JsonRead::member(json, "createdAt"));
    // An absent lastUsedAt leaves the optional empty.
    if (const Json* used = JsonRead::optMember(json, "lastUsedAt"))
        client.lastUsedAt = IsoDate::fromJson(*used);
    return client;
}
