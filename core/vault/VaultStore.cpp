/*
 * Implements the open vault. unlock() and create() derive the key-encryption key, open or make the
 * vault key and the payload, and hand all of it to the private constructor, which keeps both keys
 * as LockedBytes. Every change of items or vaults passes through changed(), which drops the search
 * index, counts the change and, unless saves are deferred, runs save(). save() works in three
 * steps: seal() builds the next header and file text, write() replaces the file, and saved()
 * adopts that header and marks the carried changes and last-use times as written.
 * reloadIfChanged() swaps in a payload written by another process, keeping the keys and reapplying
 * last-use times not yet saved.
 */
#include "core/vault/VaultStore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "core/common/SecretMemory.h"
#include "core/common/Uuid.h"
#include "core/crypto/VaultError.h"
#include "core/domain/DomainMatcher.h"
#include "core/model/ItemCategory.h"
#include "core/vault/ItemSearch.h"
#include "core/vault/VaultText.h"

namespace {

// Bytes of fresh salt per derivation; newSaltText base-64 encodes them for KDFParams::salt.
constexpr std::size_t saltSize = 32;

// Every time the store sets comes through here via now(), so the times compared later, in
// reloadIfChanged and purgeOldTrash, are all cut the same way.
Date wholeSeconds(Date date) {
    return IsoDate::truncate(date);
}

// A new salt on every call: create and each password or iteration change never reuse the old one.
std::string newSaltText() {
    return VaultCrypto::base64Encode(VaultCrypto::randomBytes(saltSize));
}

// OPENSSL_cleanse zeroes the characters in place; size and capacity stay as they were, and an
// empty string is left alone.
void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

// For the payload's text, a string about to be destroyed: its buffer is
// zeroed as it is freed where every freed block is (a string whose few
// characters fit in the object itself owns no block).
void wipeText(std::string& text) {
    // An empty string's capacity is the size of its inline buffer; a larger capacity means the
    // characters sit in a heap block.
    static const std::size_t inlineCapacity = std::string().capacity();
    // A heap block is zeroed when it is freed, so wiping it here would do the work twice. An
    // inline buffer is not a block of its own and is cleansed here, as is any text when frees are
    // not zeroed.
    if (SecretMemory::freesAreZeroed() && text.capacity() > inlineCapacity) return;
    wipe(text);
}

VaultPayload decodePayload(const std::string& plaintext, Date now) {
    return VaultText::readPayload(plaintext, now);
}

// Deep copies of the items the pointers lead to, in the same order, so callers hold nothing that a
// later change of the payload invalidates.
std::vector<Item> copies(const std::vector<const Item*>& items) {
    std::vector<Item> out;
    out.reserve(items.size());
    for (const Item* item : items)
        out.push_back(*item);
    return out;
}

}  // namespace

VaultStore::VaultStore(std::string url, VaultFile file, VaultPayload payload, std::string vaultKey,
                       std::string kek, const Clock& clock, FileSystem& fileSystem)
    : url_(std::move(url)),
      file_(std::move(file)),
      payload_(std::move(payload)),
      vaultKey_(vaultKey),
      kek_(kek),
      clock_(clock),
      fileSystem_(fileSystem) {
    // The keys arrive as by-value strings. Once vaultKey_ and kek_ are built from them, these
    // plain strings are wiped before they go out of scope.
    SecretMemory::wipe(vaultKey);
    SecretMemory::wipe(kek);
}

// The keys wipe themselves; the payload's memory is zeroed as it is freed.
VaultStore::~VaultStore() = default;

Date VaultStore::now() const {
    return wholeSeconds(clock_.now());
}

// ---- Lifecycle

std::unique_ptr<VaultStore> VaultStore::create(const std::string& url, const std::string& name,
                                               std::string_view password,
                                               std::string_view secretKey, std::int64_t iterations,
                                               const Clock& clock, FileSystem& fileSystem) {
    // Checked first, so a bad count throws before the slow derivation.
    VaultCrypto::checkIterations(iterations);
    VaultFile file;
    file.name = name;
    file.vaultId = Uuid::makeLower();
    file.kdf = KDFParams{"pbkdf2-sha256", iterations, newSaltText()};
    // The key-encryption key comes from the password, Secret Key, KDF parameters and vaultId. The
    // random vault key is then sealed under it with vaultId as associated data, so a wrapped key
    // copied into another vault file will not open.
    std::string kek = VaultCrypto::deriveKEK(password, secretKey, file.kdf, file.vaultId);
    std::string vaultKey = VaultCrypto::randomBytes(VaultCrypto::keySize);
    file.wrappedKey = VaultCrypto::seal(vaultKey, kek, file.vaultId);

    Date now = wholeSeconds(clock.now());
    VaultPayload payload;
    payload.vaults.push_back(Vault::personal());
    // The starter items go into the Personal vault just made, and all their dates share one
    // truncated now.
    payload.items = starterItems(payload.vaults.front().id, secretKey, name, now);
    file.updatedAt = now;

    // save() seals the payload and writes the file; the header is complete
    // apart from data, which it fills in.
    std::unique_ptr<VaultStore> store(new VaultStore(url, std::move(file), std::move(payload),
                                                     std::move(vaultKey), std::move(kek), clock,
                                                     fileSystem));
    // The private constructor rules out std::make_unique, hence the new above. data is still empty
    // until this first save seals the payload; if the save throws, the store is destroyed and the
    // error propagates.
    store->save();
    return store;
}

VaultFile VaultStore::readHeader(const std::string& url, FileSystem& fileSystem) {
    std::string bytes;
    try {
        // A failing read becomes VaultError::io carrying the system's message; other exceptions
        // pass through.
        bytes = fileSystem.read(url);
    } catch (const std::system_error& error) {
        throw VaultError::io("Could not read " + url + ": " + error.code().message());
    }
    VaultFile file;
    try {
        // A parse or type error means the file is not a vault file at all.
        file = VaultText::readFile(std::move(bytes));
    } catch (const nlohmann::json::exception&) {
        throw VaultError::badFormat("unreadable JSON");
    }
    // fromJson does not check the format, so any other format text is rejected here, and that text
    // becomes the message.
    if (file.format != VaultFile::currentFormat) throw VaultError::badFormat(file.format);
    return file;
}

std::unique_ptr<VaultStore> VaultStore::unlock(const std::string& url, std::string_view password,
                                               std::string_view secretKey, const Clock& clock,
                                               FileSystem& fileSystem) {
    VaultFile file = readHeader(url, fileSystem);
    // The order decides which error is thrown. A wrong password or Secret Key first fails at the
    // wrapped key, and only after that is the payload opened and decoded.
    std::string kek = VaultCrypto::deriveKEK(password, secretKey, file.kdf, file.vaultId);
    std::string vaultKey = VaultCrypto::open(file.wrappedKey, kek, file.vaultId);
    std::string plaintext = VaultCrypto::open(file.data, vaultKey, file.vaultId);
    VaultPayload payload = decodePayload(plaintext, wholeSeconds(clock.now()));
    // The size is kept so that the next save passes it to writePayload as the room to make for the
    // text.
    std::size_t payloadSize = plaintext.size();
    wipeText(plaintext);
    // Stale temporaries are removed only after the keys and the payload have all opened, so a
    // failed unlock touches no file.
    fileSystem.removeStaleTemporaries(url);
    std::unique_ptr<VaultStore> store(new VaultStore(url, std::move(file), std::move(payload),
                                                     std::move(vaultKey), std::move(kek), clock,
                                                     fileSystem));
    store->payloadSize_ = payloadSize;
    return store;
}

void VaultStore::save() {
    // If seal or write throws, saved() is never reached. file_, savedChanges_ and unsavedUse_ then
    // stay as they were, and the change waits in payload_ for the next save.
    Sealed sealed = seal();
    write(sealed);
    saved(std::move(sealed));
}

VaultStore::Sealed VaultStore::seal() const {
    // payloadSize_ is the size of the text last read or written, passed in as the room to make.
    std::string plaintext = VaultText::writePayload(payload_, payloadSize_);
    // The new state goes to a copy of the header; file_ keeps what is on disk
    // until the write has succeeded, so that reloadIfChanged() after a failed
    // save does not take the older disk copy for someone else's change.
    Sealed sealed;
    VaultFile& next = sealed.next;
    next.format = file_.format;
    next.name = file_.name;
    next.vaultId = file_.vaultId;
    next.kdf = file_.kdf;
    next.wrappedKey = file_.wrappedKey;
    // Each save seals with a fresh nonce, so data.iv differs from the last write; reloadIfChanged
    // relies on this when it compares the sealed data.
    next.data = VaultCrypto::seal(plaintext, vaultKey_.view(), file_.vaultId);
    // updatedAt is the time of sealing, not the time the write finishes.
    next.updatedAt = now();
    sealed.payloadSize = plaintext.size();
    wipeText(plaintext);
    sealed.text = VaultText::writeFile(next);
    // A vault file that is a symbolic link (into a synced folder, say) stays
    // one: the file it leads to is replaced, in its own directory.
    sealed.target = FileSystem::finalTarget(saveTo_.empty() ? url_ : saveTo_);
    // Snapshots of the last-use times and the change count at sealing time; saved() marks only
    // these as written, whatever changes afterwards.
    sealed.use = unsavedUse_;
    sealed.changes = changes_;
    return sealed;
}

void VaultStore::write(const Sealed& sealed) const {
    // The parent directories are made 0700 and the file is written 0600 on every save.
    fileSystem_.makeDirectories(FileSystem::directoryOf(sealed.target), 0700);
    fileSystem_.writeAtomically(sealed.target, sealed.text, 0600);
}

void VaultStore::saved(Sealed sealed) {
    // Only now does file_ take the written header, its data and updatedAt included.
    file_ = std::move(sealed.next);
    payloadSize_ = sealed.payloadSize;
    // max keeps an older Sealed from lowering the count. With savedChanges_ at 7, saved() of a
    // seal taken at 5 leaves it at 7; with a seal taken at 5 while changes_ is now 7,
    // hasUnsavedChanges() stays true.
    savedChanges_ = std::max(savedChanges_, sealed.changes);
    // Times set again since the seal still wait for a save.
    for (const auto& [id, at] : sealed.use) {
        auto it = unsavedUse_.find(id);
        // An entry is dropped only if its time equals the sealed one. A touch() after the seal
        // replaced it with a later time, which has to wait for the next save.
        if (it != unsavedUse_.end() && it->second == at) unsavedUse_.erase(it);
    }
}

void VaultStore::redirectSaves(const std::string& path) {
    // std::exchange sets the new path and keeps the old one, so a failed save can put the old one
    // back before rethrowing.
    std::string previous = std::exchange(saveTo_, path);
    try {
        save();
    } catch (...) {
        saveTo_ = std::move(previous);
        throw;
    }
}

bool VaultStore::reloadIfChanged() {
    // Always the vault file at url_, even while saves are redirected.
    VaultFile disk = readHeader(url_, fileSystem_);
    // The same iv and ct mean the sealed payload on disk is the one last written or read here, so
    // nothing is decrypted.
    if (disk.data.iv == file_.data.iv && disk.data.ct == file_.data.ct) return false;
    // Opened with this store's vault key and file_'s vaultId. A file sealed under another vault
    // key fails here, before anything in the store has changed.
    std::string plaintext = VaultCrypto::open(disk.data, vaultKey_.view(), file_.vaultId);
    VaultPayload payload = decodePayload(plaintext, now());
    payloadSize_ = plaintext.size();
    wipeText(plaintext);
    // The keys stay: another process changing the password re-wraps the same
    // vault key, so this store goes on working.
    payload_ = std::move(payload);
    // The index held the texts of the replaced payload, so it goes with it.
    searchIndex_.reset();
    file_ = std::move(disk);
    // Last-use times not yet written are not lost with the copy replaced;
    // a later use recorded by the other writer stays.
    for (auto it = unsavedUse_.begin(); it != unsavedUse_.end();) {
        // Entries whose item is gone from the reloaded payload are dropped. Otherwise the reloaded
        // item takes the later of its own time and the unsaved one, and the entry stays until a
        // save writes it.
        Item* item = findItem(it->first);
        if (!item) {
            it = unsavedUse_.erase(it);
            continue;
        }
        if (!item->lastUsedAt || *item->lastUsedAt < it->second) item->lastUsedAt = it->second;
        ++it;
    }
    return true;
}

VaultStore::NewKeys VaultStore::deriveNewKeys(std::string_view current, std::string_view secretKey,
                                              std::string_view newPassword,
                                              std::int64_t iterations) const {
    VaultCrypto::checkIterations(iterations);
    // Opening the wrapped key with the current password's key only verifies that password. The
    // opened key is wiped unused, and vaultKey_ is the key that gets wrapped anew.
    std::string oldKek = VaultCrypto::deriveKEK(current, secretKey, file_.kdf, file_.vaultId);
    std::string opened = VaultCrypto::open(file_.wrappedKey, oldKek, file_.vaultId);
    wipe(oldKek);
    wipe(opened);

    NewKeys keys;
    // The algorithm name is kept, and the salt is always fresh, even when only the iteration count
    // changes.
    keys.kdf = KDFParams{file_.kdf.alg, iterations, newSaltText()};
    keys.kek = VaultCrypto::deriveKEK(newPassword, secretKey, keys.kdf, file_.vaultId);
    keys.wrappedKey = VaultCrypto::seal(vaultKey_.view(), keys.kek, file_.vaultId);
    return keys;
}

VaultStore::NewKeys::~NewKeys() {
    // Also runs for moved-from objects; wipe skips an empty kek.
    wipe(kek);
}

VaultStore::NewKeys VaultStore::newKeysForPassword(std::string_view current,
                                                   std::string_view secretKey,
                                                   std::string_view newPassword) const {
    // Keeps the current iteration count, so only the password and the salt change.
    return deriveNewKeys(current, secretKey, newPassword, file_.kdf.iterations);
}

VaultStore::NewKeys VaultStore::newKeysForIterations(std::string_view password,
                                                     std::string_view secretKey,
                                                     std::int64_t iterations) const {
    // The same password is used to verify and to derive, so only the salt and the iteration count
    // change.
    return deriveNewKeys(password, secretKey, password, iterations);
}

void VaultStore::adopt(NewKeys keys) {
    // Everything derived: take the new key material together.
    file_.kdf = std::move(keys.kdf);
    // The header and kek_ change before the save, so a failed save leaves the new keys in memory
    // for the next successful save; vaultKey_ is never touched.
    file_.wrappedKey = std::move(keys.wrappedKey);
    kek_ = LockedBytes(keys.kek);
    // keys.kek is wiped once it is in kek_, and wiped again when keys is destroyed.
    SecretMemory::wipe(keys.kek);
    save();
}

void VaultStore::changePassword(std::string_view current, std::string_view secretKey,
                                std::string_view newPassword) {
    adopt(newKeysForPassword(current, secretKey, newPassword));
}

void VaultStore::strengthen(std::string_view password, std::string_view secretKey,
                            std::int64_t iterations) {
    adopt(newKeysForIterations(password, secretKey, iterations));
}

void VaultStore::rename(const std::string& name) {
    // A failed save still leaves the new name in file_, and seal() copies it into the next header
    // written.
    file_.name = name;
    save();
}

std::vector<Item> VaultStore::starterItems(const std::string& vaultId, std::string_view,
                                           const std::string& vaultName, Date now) {
    // The first line starts with the closing quote and parenthesis, continuing the opening text
    // set on welcome.notes.
    static const char* const welcomeLines[] = {
        "\u201D) is one encrypted file on your Mac. A few things worth knowing:",
        "",
        "\u2022 Your Secret Key is in your Emergency Kit and in Settings \u2192 Security. You need "
        "it with your master password to open this vault on another device.",
        "\u2022 Press \u2318N for a new login, \u21E7\u2318G for the password generator, "
        "\u21E7\u2318L to lock.",
        "\u2022 Install the browser extension to save and fill logins. Pair it from Settings "
        "\u2192 Browser & Agents.",
        "\u2022 Right\u2011click a vault in the sidebar to hide it in Travel Mode.",
        "\u2022 Vuvovidori (sidebar) tells you which passwords to fix first.",
        "",
        "Delete this note whenever you like.",
    };
    Item welcome = Item::make(vaultId, ItemCategory::secureNote, "Welcome to Palisor", now);
    // Whatever fields Item::make gave the secure note are dropped; the note carries only its text.
    welcome.fields.clear();
    // The notes start with the vault name in quotes, followed by the lines joined with newlines.
    // For the name Home this gives "This vault (“Home”) is one encrypted file…", and the empty
    // lines leave blank lines between paragraphs.
    welcome.notes = "This vault (\u201C" + vaultName;
    bool first = true;
    for (const char* line : welcomeLines) {
        if (!first) welcome.notes += '\n';
        welcome.notes += line;
        first = false;
    }

    Item identity = Item::make(vaultId, ItemCategory::identity, "My Identity", now);
    identity.notes =
        "Fill this in once and the extension can complete sign\u2011up and checkout forms for you.";

    // The chained assignment gives both items the same single tag.
    welcome.tags = identity.tags = {"Starter Kit"};
    return {std::move(welcome), std::move(identity)};
}

// ---- Items and vaults

const Item* VaultStore::item(std::string_view id) const {
    // A linear scan; if ids repeat, the first match wins.
    for (const Item& item : payload_.items)
        if (item.id == id) return &item;
    return nullptr;
}

Item* VaultStore::findItem(std::string_view id) {
    for (Item& item : payload_.items)
        if (item.id == id) return &item;
    return nullptr;
}

std::vector<Item> VaultStore::activeItems() const {
    return copies(ItemSearch::activeItems(payload_));
}

std::vector<Item> VaultStore::trashedItems() const {
    // Every vault is covered, hidden ones too, because ItemSearch's visibility filter is not
    // applied here.
    std::vector<Item> trashed;
    for (const Item& item : payload_.items)
        if (item.trashedAt) trashed.push_back(item);
    return trashed;
}

std::vector<std::string> VaultStore::allTags() const {
    std::set<std::string> tags;  // byte order of UTF-8 is code-point order
    // The tags come from copies of the active items; the set removes duplicates and sorts them.
    for (const Item& item : activeItems())
        tags.insert(item.tags.begin(), item.tags.end());
    return {tags.begin(), tags.end()};
}

std::vector<Item> VaultStore::search(std::string_view query) const {
    return copies(matching(query));
}

std::vector<const Item*> VaultStore::matching(std::string_view query) const {
    return ItemSearch::matching(payload_, query, searchIndex_);
}

VaultPayload& VaultStore::payload() {
    // The mutable reference may change the text of any item, so the search index is dropped every
    // time it is taken.
    searchIndex_.reset();
    return payload_;
}

std::vector<Item> VaultStore::loginsForURL(std::string_view page) const {
    return copies(ItemSearch::loginsForURL(payload_, page));
}

void VaultStore::saveIgnoringFailure() {
    try {
        // Only std::exception is swallowed; anything else still propagates.
        save();
    } catch (const std::exception&) {
        // Bookkeeping only; the change stays in memory for the next save.
    }
}

void VaultStore::touch(std::string_view id) {
    Item* found = findItem(id);
    if (!found) return;
    found->lastUsedAt = now();
    // Only memory changes. The map keeps the newest time for each id until a save that carries it
    // succeeds.
    unsavedUse_.insert_or_assign(found->id, *found->lastUsedAt);
}

void VaultStore::changed() {
    searchIndex_.reset();
    // The change is counted before the save, so a failed save leaves hasUnsavedChanges() true and
    // its error reaches the caller.
    ++changes_;
    if (!savesDeferred_) save();
}

void VaultStore::saveUse() {
    if (hasUnsavedUse()) saveIgnoringFailure();
}

void VaultStore::add(Item item) {
    // The id is not checked: a duplicate is appended too, and item() then finds the earlier one.
    payload_.items.push_back(std::move(item));
    changed();
}

void VaultStore::update(Item item, bool keepHistory) {
    Item* stored = findItem(item.id);
    if (!stored) throw VaultError::notFound();
    // History is recorded only when the title, notes or fields differ. recordVersion pushes the
    // stored state, and that history then moves to the given item, replacing any history it
    // brought.
    if (keepHistory && (stored->fields != item.fields || stored->title != item.title ||
                        stored->notes != item.notes)) {
        stored->recordVersion();
        item.history = std::move(stored->history);
    }
    // updatedAt is set even when nothing differs.
    item.updatedAt = now();
    *stored = std::move(item);
    changed();
}

void VaultStore::trash(std::string_view id) {
    Item* found = findItem(id);
    if (!found) throw VaultError::notFound();
    // Trashing an item already in the trash restarts its trash period.
    found->trashedAt = now();
    changed();
}

void VaultStore::restore(std::string_view id) {
    Item* found = findItem(id);
    if (!found) throw VaultError::notFound();
    found->trashedAt.reset();
    changed();
}

void VaultStore::deleteForever(std::string_view id) {
    // No notFound here: an unknown id removes nothing, yet still counts a change and saves.
    std::erase_if(payload_.items, [&](const Item& item) { return item.id == id; });
    changed();
}

void VaultStore::emptyTrash() {
    // The trashed items of every vault go, hidden vaults included.
    std::erase_if(payload_.items, [](const Item& item) { return item.trashedAt.has_value(); });
    changed();
}

void VaultStore::purgeOldTrash() {
    // trashPeriod is 2592000 seconds. With now at t, an item trashed at t − 2592001 s is removed,
    // and one trashed at exactly t − 2592000 s stays, because the comparison is strict.
    Date cutoff = now() - trashPeriod;
    auto removed = std::erase_if(payload_.items, [&](const Item& item) {
        return item.trashedAt && *item.trashedAt < cutoff;
    });
    // changed() is not used: removing nothing counts as no change, and a failed save here is
    // swallowed rather than thrown.
    if (removed == 0) return;
    searchIndex_.reset();
    ++changes_;
    if (!savesDeferred_) saveIgnoringFailure();
}

void VaultStore::addVault(Vault vault) {
    payload_.vaults.push_back(std::move(vault));
    changed();
}

void VaultStore::updateVault(Vault vault) {
    // A linear scan; only the first vault with that id is replaced.
    auto found = std::find_if(payload_.vaults.begin(), payload_.vaults.end(),
                              [&](const Vault& v) { return v.id == vault.id; });
    if (found == payload_.vaults.end()) throw VaultError::notFound();
    *found = std::move(vault);
    changed();
}

void VaultStore::deleteVault(std::string_view id) {
    // The count is checked before the id. With two or more vaults an unknown id removes nothing
    // but still saves; deleting the only vault is refused, with nothing changed.
    if (payload_.vaults.size() < 2) throw VaultError::io("You need at least one vault.");
    std::erase_if(payload_.vaults, [&](const Vault& vault) { return vault.id == id; });
    // Items are matched by their vaultId, trashed ones included, so no item is left in a vault
    // that no longer exists.
    std::erase_if(payload_.items, [&](const Item& item) { return item.vaultId == id; });
    changed();
}
