/*
 * Checks the field-kind and item-category tables: raw values map back to the same enumerator, and
 * display titles and symbols are fixed strings. templateFields builds a category's starting
 * fields. The tests pin how many fields each category gets, with empty values, no file name, and a
 * fresh id on every call.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/model/FieldKind.h"
#include "core/model/ItemCategory.h"

namespace {

TEST(FieldKindTest, RawValuesRoundTripAndTitlesAndSecrecy) {
    std::set<std::string_view> raws;
    for (FieldKind kind : allFieldKinds()) {
        raws.insert(rawValue(kind));
        EXPECT_EQ(fieldKindFromRawValue(rawValue(kind)), kind);
    }
    // Equal sizes mean that no two kinds share a raw value.
    EXPECT_EQ(raws.size(), allFieldKinds().size());
    EXPECT_EQ(allFieldKinds().front(), FieldKind::text);
    EXPECT_EQ(allFieldKinds().back(), FieldKind::sshPrivateKey);

    EXPECT_EQ(rawValue(FieldKind::monthYear), "monthYear");
    EXPECT_EQ(title(FieldKind::concealed), "Password");
    EXPECT_EQ(title(FieldKind::monthYear), "Month / Year");
    // The title uses a non-breaking hyphen, U+2011, not an ASCII hyphen.
    EXPECT_EQ(title(FieldKind::totp), "One\u2011time password");
    EXPECT_EQ(title(FieldKind::sshPrivateKey), "SSH private key");

    // Exactly three kinds are secret: concealed, totp and sshPrivateKey.
    for (FieldKind kind : allFieldKinds()) {
        bool secret = kind == FieldKind::concealed || kind == FieldKind::totp ||
                      kind == FieldKind::sshPrivateKey;
        EXPECT_EQ(isSecret(kind), secret) << rawValue(kind);
    }
    // Parsing is exact: capitalised, other-case and empty strings yield no kind.
    for (std::string_view bad : {"Text", "password", "", "monthyear"}) {
        EXPECT_FALSE(fieldKindFromRawValue(bad)) << bad;
    }
}

TEST(ItemCategoryTest, RawValuesTitlesAndSymbols) {
    const auto& all = allItemCategories();
    // There are 19 categories, in a fixed order, with wifi at index 7.
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all.front(), ItemCategory::login);
    EXPECT_EQ(all[7], ItemCategory::wifi);
    EXPECT_EQ(all.back(), ItemCategory::custom);
    for (ItemCategory category : all) {
        EXPECT_EQ(itemCategoryFromRawValue(rawValue(category)), category);
    }
    // As with field kinds, the Wi-Fi title uses a non-breaking hyphen.
    EXPECT_EQ(title(ItemCategory::wifi), "Wi\u2011Fi Router");
    EXPECT_EQ(title(ItemCategory::email), "Email Account");
    EXPECT_EQ(title(ItemCategory::medical), "Medical Record");
    EXPECT_EQ(symbol(ItemCategory::apiCredential), "chevron.left.forwardslash.chevron.right");
    EXPECT_EQ(symbol(ItemCategory::login), "person.crop.circle");
    EXPECT_EQ(rawValue(ItemCategory::creditCard), "creditCard");

    // Display titles and other spellings are not raw values.
    for (std::string_view bad : {"Login", "Credit Card", "creditcard", "WiFi", ""}) {
        EXPECT_FALSE(itemCategoryFromRawValue(bad)) << bad;
    }
}

TEST(ItemCategoryTest, TemplateSizesFollowTheCategories) {
    const std::pair<ItemCategory, std::size_t> sizes[] = {
        {ItemCategory::login, 3},           {ItemCategory::password, 1},
        {ItemCategory::creditCard, 6},      {ItemCategory::identity, 10},
        {ItemCategory::secureNote, 0},      {ItemCategory::document, 1},
        {ItemCategory::sshKey, 4},          {ItemCategory::wifi, 4},
        {ItemCategory::apiCredential, 5},   {ItemCategory::bankAccount, 8},
        {ItemCategory::passport, 10},       {ItemCategory::driverLicense, 9},
        {ItemCategory::softwareLicense, 8}, {ItemCategory::server, 6},
        {ItemCategory::database, 8},        {ItemCategory::email, 5},
        {ItemCategory::membership, 8},      {ItemCategory::medical, 8},
        {ItemCategory::custom, 0},
    };
    // Every template field starts with an empty value and no file name.
    for (auto [category, size] : sizes) {
        auto fields = templateFields(category);
        EXPECT_EQ(fields.size(), size) << rawValue(category);
        for (const Field& field : fields) {
            EXPECT_EQ(field.value, "");
            EXPECT_FALSE(field.fileName);
        }
    }
}

TEST(ItemCategoryTest, TemplatesHaveTheirLabelsKindsAndFreshIds) {
    auto login = templateFields(ItemCategory::login);
    ASSERT_EQ(login.size(), 3u);
    EXPECT_EQ(login[0].label, "username");
    EXPECT_EQ(login[0].kind, FieldKind::email);
    EXPECT_EQ(login[1].label, "password");
    EXPECT_EQ(login[1].kind, FieldKind::concealed);
    EXPECT_EQ(login[2].label, "one-time password");  // plain ASCII hyphen
    EXPECT_EQ(login[2].kind, FieldKind::totp);

    // The credit-card template places expiry third and the PIN fifth.
    auto card = templateFields(ItemCategory::creditCard);
    EXPECT_EQ(card[2].label, "expiry date");
    EXPECT_EQ(card[2].kind, FieldKind::monthYear);
    EXPECT_EQ(card[4].label, "PIN");
    EXPECT_EQ(templateFields(ItemCategory::sshKey)[0].kind, FieldKind::sshPrivateKey);
    EXPECT_EQ(templateFields(ItemCategory::document)[0].kind, FieldKind::file);
    EXPECT_EQ(templateFields(ItemCategory::server)[3].label, "admin console URL");

    // Every call builds new fields: same labels and kinds, all ids distinct.
    std::set<std::string> ids;
    for (const Field& field : login)
        ids.insert(field.id);
    auto again = templateFields(ItemCategory::login);
    for (std::size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].label, login[i].label);
        EXPECT_EQ(again[i].kind, login[i].kind);
        ids.insert(again[i].id);
    }
    // The two calls give three fields each, so six distinct ids mean that no id repeats within a
    // call or across calls.
    EXPECT_EQ(ids.size(), 6u);
}

}  // namespace
