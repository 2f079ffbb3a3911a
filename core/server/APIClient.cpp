#include "core/server/APIClient.h"

#include "core/common/Uuid.h"

std::string_view rawValue(APIClient::Kind kind) {
    switch (kind) {
        case APIClient::Kind::browserExtension:
            return "extension";
        case APIClient::Kind::agent:
            return "agent";
        case APIClient::Kind::cli:
            return "cli";
    }
    return "agent";
}

std::optional<APIClient::Kind> apiClientKindFromRawValue(std::string_view raw) {
    for (auto kind :
         {APIClient::Kind::browserExtension, APIClient::Kind::agent, APIClient::Kind::cli})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

Json APIClient::toJson() const {
    Json json = {{"id", Uuid::toJson(id)},
                 {"name", name},
                 {"kind", rawValue(kind)},
                 {"tokenHash", tokenHash},
                 {"createdAt", IsoDate::toJson(createdAt)}};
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
    if (const Json* used = JsonRead::optMember(json, "lastUsedAt"))
        client.lastUsedAt = IsoDate::fromJson(*used);
    return client;
}
