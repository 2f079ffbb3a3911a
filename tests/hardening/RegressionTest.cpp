// Faults that fuzzing found, each shown on the smallest input that has it.
// The inputs as found are replayed by KeptInputsTest.
#include <gtest/gtest.h>

#include "core/common/Date.h"
#include "core/exchange/Importer.h"
#include "core/vault/VaultError.h"
#include "core/vault/VaultStore.h"
#include "core/vuvovidori/DomainMatcher.h"
#include "fuzz/checks/MemoryFileSystem.h"

namespace {

TEST(Regression, DatesBeyondWhatADateHoldsAreRefused) {
    // Nanoseconds in 64 bits end in 2262 and begin in 1677; these used to
    // overflow into an arbitrary instant.
    for (const char* text : {"4889-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2262-04-12T00:00:00Z",
                             "1677-09-21T00:00:00Z", "0000-01-01T00:00:00Z"})
        EXPECT_EQ(IsoDate::parse(text), std::nullopt) << text;
    for (const char* text : {"2262-04-11T00:00:00Z", "1677-09-22T00:00:00Z"})
        EXPECT_NE(IsoDate::parse(text), std::nullopt) << text;

    MemoryFileSystem files;
    files.files["/v/Main.vault"] =
        R"({"data":{"ct":"","iv":""},"format":"palisor/1","kdf":{"alg":"pbkdf2-sha256",)"
        R"("iterations":1,"salt":""},"name":"Main","updatedAt":"4889-01-01T00:00:00Z",)"
        R"("vaultId":"6f1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","wrappedKey":{"ct":"","iv":""}})";
    try {
        VaultStore::readHeader("/v/Main.vault", files);
        FAIL() << "a vault file dated 4889 was read";
    } catch (const VaultError& e) {
        EXPECT_STREQ(e.what(), "This is not a Palisor vault (unreadable JSON).");
    }
}

TEST(Regression, AnAddressOfOnlyWwwHasNoHost) {
    // Dropping the leading "www." used to leave an empty host, which became
    // the empty title of an imported login.
    EXPECT_EQ(DomainMatcher::host("www."), std::nullopt);
    EXPECT_EQ(DomainMatcher::host("https://www./x"), std::nullopt);
    EXPECT_EQ(DomainMatcher::host("www.example.com"), "example.com");

    std::vector<Item> items = Importer::importCSV("title,url,username\n,www.,ana\n",
                                                  "6F1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Imported login");
}

}  // namespace
