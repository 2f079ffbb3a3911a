// Files that arrive from elsewhere: share files, vault files and the
// decrypted vault contents.
#include <memory>
#include <optional>

#include "core/common/Clock.h"
#include "core/common/Json.h"
#include "core/crypto/VaultError.h"
#include "core/exchange/Sharing.h"
#include "core/vault/VaultStore.h"
#include "core/vault/VaultText.h"
#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/checks/MemoryFileSystem.h"

namespace FuzzChecks {

namespace {

const std::string vaultPath = "/vaults/Main.vault";

// A file may ask for any iteration count, and a count in the billions is
// slow rather than wrong; such inputs are passed over.
constexpr std::int64_t maxIterations = 1000;

bool asksForSlowDerivation(std::string_view input) {
    try {
        Json file = JsonText::parse(input);
        auto iterations = JsonRead::looseInteger(
            JsonRead::looseObject(file, "kdf") ? file["kdf"] : Json(), "iterations");
        return iterations && *iterations > maxIterations;
    } catch (const Json::exception&) {
        return false;
    }
}

const ManualClock& fixedClock() {
    static const ManualClock clock(fromUnixSeconds(1735689600));  // 2025-01-01
    return clock;
}

}  // namespace

void shareFile(std::string_view input) {
    if (asksForSlowDerivation(input)) return;
    Item item;
    try {
        item = Sharing::open(input, sharePassphrase, fixedClock());
    } catch (const Json::exception&) {
        return;
    } catch (const VaultError&) {
        return;
    }
    // Whatever opened seals again and opens to the same item, less its
    // history and agent access.
    item.history.clear();
    item.agentAccess = false;
    std::string again = Sharing::seal(item, sharePassphrase, 3, fixedClock(), 1);
    require(Sharing::open(again, sharePassphrase, fixedClock()) == item,
            "Sharing: item changed by sealing and opening");
}

void vaultFile(std::string_view input) {
    std::optional<VaultFile> reference;
    try {
        reference = VaultFile::fromJson(JsonText::parse(input));
    } catch (const Json::exception&) {
    }
    std::optional<VaultFile> fast;
    try {
        fast = VaultText::readFile(input);
    } catch (const Json::exception&) {
    }
    require(fast == reference, "VaultText::readFile: differs from the reference");
    if (reference)
        require(VaultText::writeFile(*reference) == JsonText::compact(reference->toJson()),
                "VaultText::writeFile: differs from the reference");

    MemoryFileSystem files;
    files.files[vaultPath] = std::string(input);
    VaultFile header;
    try {
        header = VaultStore::readHeader(vaultPath, files);
    } catch (const VaultError& e) {
        require(e.kind() == VaultError::Kind::badFormat, "readHeader: wrong error kind");
        return;
    }
    require(header.format == VaultFile::currentFormat, "readHeader: accepted another format");
    if (asksForSlowDerivation(input)) return;

    std::unique_ptr<VaultStore> store;
    try {
        store = VaultStore::unlock(vaultPath, masterPassword, secretKeyText, fixedClock(), files);
    } catch (const VaultError& e) {
        require(e.kind() != VaultError::Kind::io && e.kind() != VaultError::Kind::locked &&
                    e.kind() != VaultError::Kind::notFound,
                "unlock: unexpected error kind");
        return;
    } catch (const Json::exception&) {
        return;
    }
    // An opened vault saves, and the saved file opens to the same contents.
    store->save();
    auto reopened =
        VaultStore::unlock(vaultPath, masterPassword, secretKeyText, fixedClock(), files);
    require(reopened->payload() == store->payload(), "vault: contents changed by saving");
    require(reopened->file() == store->file(), "vault: header changed by saving");
}

void vaultPayload(std::string_view input) {
    const Date now = fixedClock().now();
    // The fast reader that unlocking uses must agree with the reader over a
    // JSON tree: the same contents, or a refusal of the same input.
    std::optional<VaultPayload> reference;
    try {
        reference = VaultPayload::fromJson(JsonText::parse(input), now);
    } catch (const Json::exception&) {
    }
    std::optional<VaultPayload> fast;
    try {
        fast = VaultText::readPayload(input, now);
    } catch (const Json::exception&) {
    }
    require(fast.has_value() == reference.has_value(),
            "VaultText::readPayload: accepts what the reference refuses, or the reverse");
    if (!reference) return;
    require(*fast == *reference, "VaultText::readPayload: contents differ from the reference");

    // What was read is written and read back unchanged, by both writers alike;
    // writing cannot fail, since every text came from JSON.
    Json written = reference->toJson();
    require(VaultPayload::fromJson(written, now) == *reference,
            "VaultPayload: changed by writing and reading");
    require(VaultText::writePayload(*reference) == JsonText::compact(written),
            "VaultText::writePayload: differs from the reference");
}

}  // namespace FuzzChecks
