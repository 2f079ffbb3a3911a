#pragma once
// The open vault: one object per unlocked vault file, holding its header, the
// decrypted contents and the two keys needed to write it again. A store exists
// only while the vault is unlocked; locking means destroying it. It is used
// from one thread only and takes no locks; another process may write the same
// file, and reloadIfChanged() is the only reconciliation.
//
// Errors: VaultError for the vault's own failures; std::system_error from the
// file system and nlohmann::json::exception from JSON pass through unchanged.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Clock.h"
#include "core/common/Date.h"
#include "core/common/FileSystem.h"
#include "core/common/LockedBytes.h"
#include "core/crypto/VaultCrypto.h"
#include "core/model/Item.h"
#include "core/model/Vault.h"
#include "core/vault/ItemSearch.h"
#include "core/vault/VaultFile.h"
#include "core/vault/VaultPayload.h"

class VaultStore {
  public:
    // Trash older than this is removed by purgeOldTrash().
    static constexpr std::chrono::seconds trashPeriod{2592000};

    // Makes a new vault file at `url` (replacing any file there) with a fresh
    // vaultId, salt and vault key, the Personal vault, the starter items and
    // default settings, and saves it. The parent directories are created 0700.
    // Throws VaultError::crypto for an iteration count outside 1 … 4294967295
    // before anything is derived, VaultError::badSecretKey (nothing written),
    // and the errors of save().
    static std::unique_ptr<VaultStore> create(
        const std::string& url, const std::string& name, std::string_view password,
        std::string_view secretKey, std::int64_t iterations = VaultCrypto::defaultIterations,
        const Clock& clock = Clock::system(), FileSystem& fileSystem = FileSystem::real());

    // Reads and checks the plain header, without any secret. Throws
    // VaultError::io ("Could not read <url>: <reason>"), VaultError::badFormat
    // ("unreadable JSON" when the file is not a vault file, or the file's own
    // format text when it is not "palisor/1").
    static VaultFile readHeader(const std::string& url,
                                FileSystem& fileSystem = FileSystem::real());

    // Opens the vault file. Throws the errors of readHeader, badFormat("salt"),
    // VaultError::crypto, badSecretKey, wrongPassword (wrong password or wrong
    // well-formed Secret Key), badFormat("ciphertext"), and the JSON parser's
    // error for a payload that does not decode. Writes nothing; temporary
    // files left beside the vault by processes that no longer run are removed.
    static std::unique_ptr<VaultStore> unlock(const std::string& url, std::string_view password,
                                              std::string_view secretKey,
                                              const Clock& clock = Clock::system(),
                                              FileSystem& fileSystem = FileSystem::real());

    VaultStore(const VaultStore&) = delete;
    VaultStore& operator=(const VaultStore&) = delete;
    ~VaultStore();

    // Seals the payload with a fresh nonce and replaces the file atomically
    // (0600 temporary file, synced, renamed over the vault, directory synced).
    // When the vault file is a symbolic link, the file it leads to is
    // replaced in its own directory and the link stays.
    // file().data and file().updatedAt change only once the write succeeded,
    // so a failed save leaves them as last written and the change in payload.
    void save();

    // save() in its three steps, so that the slow write can run on another
    // thread while the store goes on changing in memory: seal() on the
    // store's thread, write() on any one thread at a time (it uses only the
    // file system), then saved() back on the store's thread, which takes
    // the header written. What is sealed holds ciphertext only. The caller
    // keeps other processes out meanwhile (the file lock), and no other
    // save or reload may come between seal() and saved().
    struct Sealed {
        std::string target;
        std::string text;
        VaultFile next;
        std::map<std::string, Date, std::less<>> use;  // the last-use times it carries
        std::uint64_t changes = 0;                     // the changes it carries
        std::size_t payloadSize = 0;                   // of the payload's text
    };
    Sealed seal() const;
    void write(const Sealed& sealed) const;
    void saved(Sealed sealed);

    // Sends this and every later save to `path` instead of the vault file,
    // which is no longer written (it may be damaged and wanted as it is); an
    // empty path sends them back to the vault file. Saves at once; when that
    // fails, saves go where they went before and the error is thrown.
    // reloadIfChanged() still reads the vault file.
    void redirectSaves(const std::string& path);
    bool savesRedirected() const { return !saveTo_.empty(); }

    // When the sealed payload on disk differs from file().data, reads the
    // file, opens it with this store's vault key and replaces file() and
    // payload; returns whether it did. Throws the errors of readHeader,
    // wrongPassword when another vault key sealed it, and parser errors.
    bool reloadIfChanged();

    // Re-wraps the vault key under a key from `newPassword` and a fresh salt,
    // then saves. Verification or derivation failures change nothing; when
    // only the save fails, the new key material stays in memory and the next
    // successful save writes it.
    void changePassword(std::string_view current, std::string_view secretKey,
                        std::string_view newPassword);
    // As changePassword with the same password and a new iteration count
    // (raised or lowered), which must be within 1 … 4294967295: otherwise
    // VaultError::crypto before anything is derived.
    void strengthen(std::string_view password, std::string_view secretKey, std::int64_t iterations);
    // The key material of a new password or iteration count, derived apart
    // from adopting it, so that the slow derivation needs no lock on the
    // file. The vault key never changes, so keys derived before a reload
    // still fit after it. The key-encryption key is wiped when dropped.
    struct NewKeys {
        KDFParams kdf;
        SealedBoxData wrappedKey;
        std::string kek;
        NewKeys() = default;
        NewKeys(NewKeys&&) = default;
        NewKeys& operator=(NewKeys&&) = default;
        ~NewKeys();
    };
    // changePassword's and strengthen's checks and derivations, changing
    // nothing; they throw as those do.
    NewKeys newKeysForPassword(std::string_view current, std::string_view secretKey,
                               std::string_view newPassword) const;
    NewKeys newKeysForIterations(std::string_view password, std::string_view secretKey,
                                 std::int64_t iterations) const;
    // Takes the keys into the header and saves (as changePassword does after
    // deriving).
    void adopt(NewKeys keys);
    // Sets the file's display name and saves.
    void rename(const std::string& name);

    // The welcome note and the identity every new vault starts with, in the
    // vault `vaultId`; `vaultName` is the vault file's name (quoted in the
    // note). The Secret Key is not used.
    static std::vector<Item> starterItems(const std::string& vaultId, std::string_view secretKey,
                                          const std::string& vaultName, Date now);

    const std::string& url() const { return url_; }
    const VaultFile& file() const { return file_; }
    const std::string& name() const { return file_.name; }
    const std::string& vaultId() const { return file_.vaultId; }
    // Callers may change the payload directly and then call save(). Taking
    // it so drops what search keeps of the items: change them through a
    // reference taken after the last search.
    VaultPayload& payload();
    const VaultPayload& payload() const { return payload_; }

    // ---- Items and vaults. Lookups are linear; every change saves the file.
    // A failed save leaves the change in payload and is thrown, except where
    // said otherwise.
    //
    // With deferSaves(true) the changes below save nothing: the caller saves
    // them later, several at once (group commit), and learns of a failed
    // save then. changeCount() counts every change; hasUnsavedChanges() says
    // whether one is not on disk yet.
    void deferSaves(bool on) { savesDeferred_ = on; }
    std::uint64_t changeCount() const { return changes_; }
    bool hasUnsavedChanges() const { return savedChanges_ != changes_; }

    // The first item with that id, in any vault, trashed or not; nullptr if
    // none. The pointer is valid until the payload changes.
    const Item* item(std::string_view id) const;
    // Items not in the trash whose vault is visible (travel mode), in stored order.
    std::vector<Item> activeItems() const;
    // Items in the trash, from every vault (travel mode does not apply).
    std::vector<Item> trashedItems() const;
    // The tags of the active items, once each, in code-point order.
    std::vector<std::string> allTags() const;
    // Active items whose title, a URL, a tag, the user name or the notes
    // contain the query (trimmed of spaces and tabs, case ignored); all
    // active items for an empty query.
    std::vector<Item> search(std::string_view query) const;
    // search's result without copies: pointers into the payload, valid until
    // it changes. The items' texts are lower-cased once, at the first search
    // after a change, and kept for the searches after it.
    std::vector<const Item*> matching(std::string_view query) const;
    // Active logins with a URL of the page's site, most recently used first
    // (never used last). Empty when the page has no host.
    std::vector<Item> loginsForURL(std::string_view page) const;

    // Sets the item's lastUsedAt to now, in memory only: it is written with
    // the next save, or by saveUse(). An unknown id is ignored. Reading an
    // item thus never waits for the disk; a crash loses at most the times
    // set since the last save.
    void touch(std::string_view id);
    // The longest a host lets a last-use time wait before saveUse().
    static constexpr std::chrono::seconds useSaveDelay{1};
    // Whether touch() set times that no save has written yet. They survive
    // reloadIfChanged(): the reloaded items get them again.
    bool hasUnsavedUse() const { return !unsavedUse_.empty(); }
    // Saves when hasUnsavedUse(), ignoring a failure (the times then wait
    // for the next save).
    void saveUse();
    // Appends the item as given and saves.
    void add(Item item);
    // Replaces the stored item with the same id (VaultError::notFound if
    // none) in its place and sets its updatedAt to now. With keepHistory and
    // a change of title, notes or fields, the stored state becomes the newest
    // version of the history (at most 20 kept); otherwise the given item's
    // history is kept as it came.
    void update(Item item, bool keepHistory);
    // Sets trashedAt to now (notFound if no such item).
    void trash(std::string_view id);
    // Clears trashedAt (notFound if no such item).
    void restore(std::string_view id);
    // Removes every item with that id; saves even when there was none.
    void deleteForever(std::string_view id);
    // Removes every trashed item of every vault.
    void emptyTrash();
    // Removes items trashed more than 30 days ago (an item trashed exactly 30
    // days ago stays); saves only when something was removed, ignoring a
    // failed save.
    void purgeOldTrash();

    void addVault(Vault vault);
    // Replaces the vault with the same id (VaultError::notFound if none).
    void updateVault(Vault vault);
    // Removes the vault and every item in it, trashed or not. With fewer than
    // two vaults: VaultError::io("You need at least one vault."), nothing changed.
    void deleteVault(std::string_view id);

  private:
    VaultStore(std::string url, VaultFile file, VaultPayload payload, std::string vaultKey,
               std::string kek, const Clock& clock, FileSystem& fileSystem);

    Date now() const;
    Item* findItem(std::string_view id);
    NewKeys deriveNewKeys(std::string_view current, std::string_view secretKey,
                          std::string_view newPassword, std::int64_t iterations) const;
    void saveIgnoringFailure();
    // After a change of the payload: saves, unless saves are deferred.
    void changed();

    const std::string url_;
    std::string saveTo_;  // empty: the vault file
    bool savesDeferred_ = false;
    std::uint64_t changes_ = 0, savedChanges_ = 0;
    // Last-use times set since the last save, by item id.
    std::map<std::string, Date, std::less<>> unsavedUse_;
    VaultFile file_;
    VaultPayload payload_;
    // The size of the payload's text when last read or written: the room the
    // next save makes for it.
    std::size_t payloadSize_ = 0;
    // The payload's texts as search compares them; dropped at every change.
    mutable std::optional<ItemSearch::TextIndex> searchIndex_;
    LockedBytes vaultKey_;
    LockedBytes kek_;
    const Clock& clock_;
    FileSystem& fileSystem_;
};
