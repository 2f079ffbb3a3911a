#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/Date.h"
#include "core/exchange/Exporter.h"
#include "core/exchange/Importer.h"

namespace {

const Date now = *IsoDate::parse("2025-03-01T09:30:00Z");

Item login(const std::string& title) {
    return Item::make("VAULT", ItemCategory::login, title, now);
}

TEST(ExportCSV, NoItemsGiveTheHeaderAlone) {
    EXPECT_EQ(Exporter::csv({}), "title,url,username,password,otpauth,notes,tags,category\n");
}

TEST(ExportCSV, QuotesEveryCellAndUsesTheDerivedValues) {
    Item mail = login("Mail \"work\"");
    mail.urls = {"", "https://mail.test"};
    mail.setField("username", "me@mail.test", FieldKind::email);
    mail.setField("password", "p,w", FieldKind::concealed);
    mail.setField("one-time password", "otpauth://totp/x?secret=ABC", FieldKind::totp);
    mail.notes = "line1\nline2";
    mail.tags = {"a", "b"};

    Item card = Item::make("VAULT", ItemCategory::creditCard, "Card", now);

    EXPECT_EQ(Exporter::csv({mail, card}),
              "title,url,username,password,otpauth,notes,tags,category\n"
              "\"Mail \"\"work\"\"\",\"https://mail.test\",\"me@mail.test\",\"p,w\","
              "\"otpauth://totp/x?secret=ABC\",\"line1\nline2\",\"a;b\",\"login\"\n"
              "\"Card\",\"\",\"\",\"\",\"\",\"\",\"\",\"creditCard\"\n");
}

TEST(ExportCSV, ReimportKeepsTheValuesAndReadsJoinedTagsAsOne) {
    Item mail = login("Mail");
    mail.urls = {"https://mail.test"};
    mail.setField("username", "me", FieldKind::email);
    mail.setField("password", "say \"hi\", ok", FieldKind::concealed);
    mail.setField("one-time password", "JBSWY3DP", FieldKind::totp);
    mail.notes = "multi\r\nline";
    mail.tags = {"a", "b"};

    const auto items = Importer::importCSV(Exporter::csv({mail}), "OTHER");
    ASSERT_EQ(items.size(), 1u);
    const Item& back = items[0];
    EXPECT_EQ(back.title, "Mail");
    EXPECT_EQ(back.urls, mail.urls);
    EXPECT_EQ(back.username(), "me");
    EXPECT_EQ(back.password(), "say \"hi\", ok");
    EXPECT_EQ(back.totpSecret(), "JBSWY3DP");
    EXPECT_EQ(back.notes, "multi\r\nline");
    EXPECT_EQ(back.tags, std::vector<std::string>{"a;b"});
    EXPECT_EQ(back.vaultId, "OTHER");
    EXPECT_NE(back.id, mail.id);
}

}  // namespace
