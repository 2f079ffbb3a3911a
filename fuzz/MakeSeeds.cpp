// Writes the seed inputs that cannot be typed by hand: a share file with and
// one without expiry, a vault file and the decrypted vault contents, all
// sealed with the checks' secrets at one PBKDF2 round.
//   fuzz_make_seeds <corpus directory>    (normally fuzz/corpus)
#include <cstdio>
#include <fstream>
#include <string>

#include "core/common/Clock.h"
#include "core/exchange/Sharing.h"
#include "core/vault/VaultStore.h"
#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/checks/MemoryFileSystem.h"

namespace {

// Creates or truncates the file and writes the bytes in binary. The corpus subdirectories must
// already exist, since a stream that fails to open writes nothing and reports no error.
void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Packs in the shapes the parsers must round-trip: quotes in the title, non-ASCII letters and a
// space in the password, an otpauth URI, a file field, a URL without a scheme, tags and multi-line
// notes. recordVersion is called after every edit.
Item sampleLogin(const std::string& vaultId, Date now) {
    Item item = Item::make(vaultId, ItemCategory::login, "Mail \"work\"", now);
    item.setField("username", "ana@example.com", FieldKind::email);
    item.setField("password", "p\u00e4ss w\u00f6rd", FieldKind::concealed);
    item.setField("one-time password", "otpauth://totp/Mail:ana?secret=JBFHX9CSUMMI2IFV",
                  FieldKind::totp);
    item.fields.push_back(Field::make("Recovery", "x.pdf", FieldKind::file, "x.pdf"));
    item.urls = {"https://mail.example.com/login", "example.org"};
    item.tags = {"Work", "Email"};
    item.notes = "line one\nline two";
    item.agentAccess = true;
    item.lastUsedAt = now;
    item.recordVersion();
    return item;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <corpus directory>\n");
        return 2;
    }
    const std::string corpus = argv[1];
    // A fixed clock keeps the timestamps inside every seed the same from run to run.
    const ManualClock clock(fromUnixSeconds(1735689600));  // 2025-01-01

    MemoryFileSystem files;
    // The vault lives only in the in-memory file system, and its file bytes are read back from
    // there.
    auto store = VaultStore::create("/vaults/Main.vault", "Main", FuzzChecks::masterPassword,
                                    FuzzChecks::secretKeyText, 1, clock, files);
    Item login = sampleLogin(store->payload().vaults.front().id, clock.now());
    store->add(login);
    // A trashed note, so the payload seed also carries a trashedAt.
    Item trashed = Item::make(login.vaultId, ItemCategory::secureNote, "Old", clock.now());
    trashed.trashedAt = clock.now();
    store->add(trashed);

    write(corpus + "/vault_file/main.vault", files.read("/vaults/Main.vault"));
    write(corpus + "/vault_payload/main.json", JsonText::compact(store->payload().toJson()));
    // The two share seeds differ only in the expiry argument: none here, 7 below.
    write(corpus + "/share_file/no-expiry.share",
          Sharing::seal(login, FuzzChecks::sharePassphrase, std::nullopt, clock, 1));
    write(corpus + "/share_file/expiring.share",
          Sharing::seal(login, FuzzChecks::sharePassphrase, 7, clock, 1));
    return 0;
}
