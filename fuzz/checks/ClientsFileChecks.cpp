// The paired-clients file, as the client registry reads it at start and
// rewrites it after every change.
#include <algorithm>

#include "core/common/Clock.h"
#include "core/common/Utf8.h"
#include "core/common/Uuid.h"
#include "core/crypto/VaultCrypto.h"
#include "core/server/ClientRegistry.h"
#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/checks/MemoryFileSystem.h"

namespace FuzzChecks {

namespace {

const std::string directory = "/palisor";

// Part way through a second, as the real clock nearly always is: what the
// registry keeps in memory must still be what the next start reads back.
const ManualClock& clock() {
    static const ManualClock clock(fromUnixSeconds(1735689600) + std::chrono::milliseconds(250));
    return clock;
}

void requireWellFormed(const APIClient& client) {
    require(Uuid::parse(client.id) == client.id, "clients: id is not a canonical UUID");
    require(Utf8::isValid(client.name) && Utf8::isValid(client.tokenHash),
            "clients: text that is not UTF-8");
    require(apiClientKindFromRawValue(rawValue(client.kind)) == client.kind,
            "clients: kind without its raw value");
    require(IsoDate::truncate(client.createdAt) == client.createdAt &&
                (!client.lastUsedAt || IsoDate::truncate(*client.lastUsedAt) == *client.lastUsedAt),
            "clients: a date finer than the file holds");
}

// A second registry over the same files reads back the first one's clients.
void requireReadsBack(const ClientRegistry& registry, MemoryFileSystem& files, const char* after) {
    ClientRegistry again(directory, clock(), files);
    require(again.clients() == registry.clients(),
            std::string("clients: the file does not read back after ") + after);
}

bool isNobodysToken(const ClientRegistry& registry, std::string_view token) {
    std::string hash = VaultCrypto::sha256Hex(token);
    return std::none_of(registry.clients().begin(), registry.clients().end(),
                        [&](const APIClient& client) { return client.tokenHash == hash; });
}

}  // namespace

void clientsFile(std::string_view input) {
    MemoryFileSystem files;
    files.files[directory + "/clients.json"] = std::string(input);
    ClientRegistry registry(directory, clock(), files);

    // Either the whole list was taken, or nothing was.
    const std::vector<APIClient> loaded = registry.clients();
    if (!loaded.empty()) {
        Json list = JsonText::parse(input);
        require(list.is_array() && list.size() == loaded.size(),
                "clients: loaded from something that is not their list");
    }
    for (const APIClient& client : loaded)
        requireWellFormed(client);

    for (std::string_view token : {std::string_view(), std::string_view("not-a-paired-token")})
        if (isNobodysToken(registry, token))
            require(!registry.authenticate(token), "clients: a token of nobody's authenticated");
    require(registry.clients() == loaded, "clients: a refused token changed the list");

    // The seeds' agent, when the file holds it, records its use.
    if (std::optional<APIClient> agent = registry.authenticate(fuzzToken)) {
        require(agent->lastUsedAt == IsoDate::truncate(clock().now()),
                "clients: authentication did not record its time");
        registry.saveUse();  // the time waits in memory until then
        requireReadsBack(registry, files, "authentication");
    }

    // A new client pairs with the current code and is the one its token finds.
    std::optional<std::string> token =
        registry.pair(registry.pairingCode(), "fuzz", APIClient::Kind::cli);
    require(token && registry.clients().size() == loaded.size() + 1,
            "clients: the current code did not pair");
    const APIClient added = registry.clients().back();
    requireWellFormed(added);
    std::optional<APIClient> found = registry.authenticate(*token);
    require(found && found->id == added.id, "clients: a new client's token does not find it");
    registry.saveUse();
    requireReadsBack(registry, files, "pairing");

    registry.revoke(added.id);
    require(registry.clients().size() == loaded.size(), "clients: revoking took others");
    requireReadsBack(registry, files, "revoking");
}

}  // namespace FuzzChecks
