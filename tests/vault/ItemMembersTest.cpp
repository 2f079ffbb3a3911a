// The JSON form of items, fields and versions on every path that writes or
// reads it: the tree form (toJson, fromJson) and the vault file's text form.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/model/Item.h"
#include "core/model/Members.h"
#include "core/vault/VaultText.h"

namespace {

// Whole Unix seconds keep each round trip exact, since the text form writes dates in whole
// seconds.
Date at(std::int64_t seconds) {
    return fromUnixSeconds(seconds);
}

// An item whose every member, and every member of its fields and versions,
// holds something other than its default.
Item fullItem() {
    // The expected text pairs these arguments with id, label, value, kind and fileName in that
    // order. The kind is not FieldKind's default, so membersAtDefault finds it set.
    Field field{"0A1B2C3D-0000-4000-8000-00000000000F", "private key", "-----BEGIN-----",
                FieldKind::sshPrivateKey, "id_ed25519"};
    Field older{"0A1B2C3D-0000-4000-8000-0000000000F0", "key", "old", FieldKind::concealed,
                "old.pem"};
    Item item;
    item.id = "0A1B2C3D-0000-4000-8000-000000000001";
    item.vaultId = "0A1B2C3D-0000-4000-8000-000000000002";
    item.category = ItemCategory::sshKey;
    item.title = "Build server";
    item.favorite = true;
    item.tags = {"ops", "ssh"};
    item.fields = {field};
    item.urls = {"ssh://build.example.com"};
    item.notes = "rotated\nyearly";
    item.createdAt = at(1700000000);
    item.updatedAt = at(1700000100);
    item.trashedAt = at(1700000200);
    item.lastUsedAt = at(1700000300);
    // One older version with its own field, so that history and the fields inside it are both
    // looked into.
    item.history = {ItemVersion{at(1700000050), "Old server", {older}, "old notes"}};
    item.agentAccess = true;
    return item;
}

// The payload needs a vault whose id matches the item's vaultId. Settings stay default-constructed
// and come out as payloadTail shows them.
VaultPayload payloadOf(const Item& item) {
    VaultPayload payload;
    payload.vaults = {Vault{item.vaultId, "P", "house", true}};
    payload.items = {item};
    return payload;
}

// The bytes every writer gives for fullItem(): keys sorted at every level, no
// white space, dates in whole seconds with a Z, optional keys only when set.
const std::string fullItemText =
    R"({"agentAccess":true,"category":"sshKey","createdAt":"2023-11-14T22:13:20Z",)"
    R"("favorite":true,"fields":[{"fileName":"id_ed25519",)"
    R"("id":"0A1B2C3D-0000-4000-8000-00000000000F","kind":"sshPrivateKey",)"
    R"("label":"private key","value":"-----BEGIN-----"}],"history":[{"fields":[{)"
    R"("fileName":"old.pem","id":"0A1B2C3D-0000-4000-8000-0000000000F0","kind":"concealed",)"
    R"("label":"key","value":"old"}],"notes":"old notes","savedAt":"2023-11-14T22:14:10Z",)"
    R"("title":"Old server"}],"id":"0A1B2C3D-0000-4000-8000-000000000001",)"
    R"("lastUsedAt":"2023-11-14T22:18:20Z","notes":"rotated\nyearly","tags":["ops","ssh"],)"
    R"("title":"Build server","trashedAt":"2023-11-14T22:16:40Z",)"
    R"("updatedAt":"2023-11-14T22:15:00Z","urls":["ssh://build.example.com"],)"
    R"("vaultId":"0A1B2C3D-0000-4000-8000-000000000002"})";

// The text that follows the item in writePayload's output: the end of the items array, the default
// settings and the one vault from payloadOf, with keys sorted as in fullItemText.
const std::string payloadTail =
    R"(],"settings":{"autoLockMinutes":10,"clipboardClearSeconds":90,"lockOnSleep":true,)"
    R"("travelMode":false,"vuvovidoriOnline":true},"vaults":[{)"
    R"("id":"0A1B2C3D-0000-4000-8000-000000000002","name":"P","symbol":"house",)"
    R"("travelSafe":true}]})";

// Every reader gets this now. The round trips expect it to change no member, so it must not fill
// in an absent date.
const Date now = at(1800000000);

// The keys of a record whose members hold their defaults.
template <typename Record>
std::vector<std::string> membersAtDefault(const Record& record) {
    std::vector<std::string> keys;
    // forEach visits each described member of Record; member.pointer is a pointer to data member
    // and member.key is its JSON key.
    Members::forEach<Record>([&](const auto& member) {
        // Each member is compared with a fresh Record{}, so fullItem must set every member to
        // something a plain Record does not hold.
        if (record.*member.pointer == Record{}.*member.pointer) keys.push_back(member.key);
    });
    return keys;
}

// The keys of the members that differ, fields and versions looked into.
template <typename Record>
std::vector<std::string> differingMembers(const Record& a, const Record& b) {
    std::vector<std::string> keys;
    Members::forEach<Record>([&](const auto& member) {
        // Only == is needed. Vectors of fields and versions compare element by element, which is
        // how the nested records are looked into.
        if (!(a.*member.pointer == b.*member.pointer)) keys.push_back(member.key);
    });
    return keys;
}

template <typename Record>
std::set<std::string> describedKeys() {
    // A set, so the key comparison below ignores order.
    std::set<std::string> keys;
    Members::forEach<Record>([&](const auto& member) { keys.insert(member.key); });
    return keys;
}

std::set<std::string> keysOf(const Json& object) {
    // Only the top-level keys; nested objects are checked by separate calls on them.
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

// Every way an item goes to JSON and back, alone or across the two forms.
struct Path {
    // Labels the failure messages so a broken path can be told apart.
    const char* name;
    // Writes an item one way and reads it back the same way or the other.
    std::function<Item(const Item&)> roundTrip;
};

// Five paths: the tree form on its own, the tree form through compact text, the vault text form on
// its own, and each writer read back by the other reader.
const Path paths[] = {
    {"tree", [](const Item& item) { return Item::fromJson(item.toJson(), now); }},
    {"tree through text",
     [](const Item& item) {
         return Item::fromJson(JsonText::parse(JsonText::compact(item.toJson())), now);
     }},
    {"vault text",
     [](const Item& item) {
         // at(0) throws rather than reading past the end if the reader returns no item.
         return VaultText::readPayload(VaultText::writePayload(payloadOf(item)), now).items.at(0);
     }},
    {"vault text written, tree read",
     [](const Item& item) {
         // Parses the vault writer's text as a plain tree and gives only the first item to
         // Item::fromJson. The vault writer's item form must therefore suit the tree reader.
         Json payload = JsonText::parse(VaultText::writePayload(payloadOf(item)));
         return Item::fromJson(payload["items"][0], now);
     }},
    {"tree written, vault text read",
     [](const Item& item) {
         // The whole payload goes through toJson, not just the item, so readPayload gets a
         // complete document.
         std::string text = JsonText::compact(payloadOf(item).toJson());
         return VaultText::readPayload(text, now).items.at(0);
     }},
};

}  // namespace

TEST(ItemMembers, TheFullItemSetsEveryMember) {
    // So that the round trips below would see any member a path drops.
    const Item item = fullItem();
    EXPECT_THAT(membersAtDefault(item), testing::IsEmpty());
    EXPECT_THAT(membersAtDefault(item.fields.at(0)), testing::IsEmpty());
    EXPECT_THAT(membersAtDefault(item.history.at(0)), testing::IsEmpty());
    EXPECT_THAT(membersAtDefault(item.history.at(0).fields.at(0)), testing::IsEmpty());
}

TEST(ItemMembers, EveryPathKeepsEveryMember) {
    // bare leaves the optional members unset, to check that their absence also survives each path
    // and is not filled in by a reader.
    Item bare = fullItem();
    bare.trashedAt.reset();
    bare.lastUsedAt.reset();
    bare.fields[0].fileName.reset();
    for (const Item& item : {fullItem(), bare}) {
        for (const Path& path : paths) {
            Item back = path.roundTrip(item);
            EXPECT_THAT(differingMembers(item, back), testing::IsEmpty()) << path.name;
            // ASSERT before indexing fields[0] and history[0], so a dropped list ends the test
            // instead of reading out of range.
            ASSERT_EQ(back.fields.size(), 1u) << path.name;
            EXPECT_THAT(differingMembers(item.fields[0], back.fields[0]), testing::IsEmpty())
                << path.name;
            ASSERT_EQ(back.history.size(), 1u) << path.name;
            EXPECT_THAT(differingMembers(item.history[0], back.history[0]), testing::IsEmpty())
                << path.name;
            // The whole-item comparison comes last, after the member-wise checks have named any
            // member that differs.
            EXPECT_EQ(back, item) << path.name;
        }
    }
}

TEST(ItemMembers, BothWritersWriteExactlyTheDescribedKeys) {
    const Item item = fullItem();
    // The vault writer's item, parsed back to a tree, so the key sets of both writers are checked
    // the same way.
    const Json fromText = JsonText::parse(VaultText::writePayload(payloadOf(item)))["items"][0];
    for (const Json& json : {item.toJson(), fromText}) {
        EXPECT_EQ(keysOf(json), describedKeys<Item>());
        EXPECT_EQ(keysOf(json["fields"][0]), describedKeys<Field>());
        EXPECT_EQ(keysOf(json["history"][0]), describedKeys<ItemVersion>());
        EXPECT_EQ(keysOf(json["history"][0]["fields"][0]), describedKeys<Field>());
    }
    // Pinning the described keys means a member added to a description fails here until the
    // expected texts are brought along.
    EXPECT_EQ(describedKeys<Item>(),
              (std::set<std::string>{"id", "vaultId", "category", "title", "favorite", "tags",
                                     "fields", "urls", "notes", "createdAt", "updatedAt",
                                     "trashedAt", "lastUsedAt", "history", "agentAccess"}));
    EXPECT_EQ(describedKeys<Field>(),
              (std::set<std::string>{"id", "label", "value", "kind", "fileName"}));
    EXPECT_EQ(describedKeys<ItemVersion>(),
              (std::set<std::string>{"savedAt", "title", "fields", "notes"}));
}

TEST(ItemMembers, EveryWriterGivesTheStoredBytes) {
    const Item item = fullItem();
    // Byte for byte: the tree form's compact text equals the item text inside the vault writer's
    // output.
    EXPECT_EQ(JsonText::compact(item.toJson()), fullItemText);
    EXPECT_EQ(VaultText::writePayload(payloadOf(item)),
              R"({"items":[)" + fullItemText + payloadTail);

    // Absent optional members leave no key, empty lists and texts are written.
    Item bare = item;
    bare.trashedAt.reset();
    bare.lastUsedAt.reset();
    // An empty label and value and no fileName: label and value still get keys, fileName does not.
    bare.fields = {Field{"0A1B2C3D-0000-4000-8000-00000000000F", "", "", FieldKind::text, {}}};
    bare.history.clear();
    bare.tags.clear();
    bare.notes.clear();
    // trashedAt, lastUsedAt and fileName have no key here, while history, tags and notes appear as
    // empty values.
    const std::string bareText =
        R"({"agentAccess":true,"category":"sshKey","createdAt":"2023-11-14T22:13:20Z",)"
        R"("favorite":true,"fields":[{"id":"0A1B2C3D-0000-4000-8000-00000000000F",)"
        R"("kind":"text","label":"","value":""}],"history":[],)"
        R"("id":"0A1B2C3D-0000-4000-8000-000000000001","notes":"","tags":[],)"
        R"("title":"Build server","updatedAt":"2023-11-14T22:15:00Z",)"
        R"("urls":["ssh://build.example.com"],"vaultId":"0A1B2C3D-0000-4000-8000-000000000002"})";
    EXPECT_EQ(JsonText::compact(bare.toJson()), bareText);
    EXPECT_EQ(VaultText::writePayload(payloadOf(bare)), R"({"items":[)" + bareText + payloadTail);
}
