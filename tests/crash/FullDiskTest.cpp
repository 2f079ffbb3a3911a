// Saves onto a full disk: a small tmpfs mounted for the test holds the
// vault. Where this process may not mount one, the store's test runs over a
// file system whose writes fail as a full disk's do, and the tests of the
// real programs are skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "CrashSupport.h"
#include "HostHarness.h"
#include "core/common/Json.h"
#include "core/vault/VaultStore.h"

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const char* const noSpace = "No space left on device";

// Writes stop with ENOSPC, after part of the data, while `full` is set.
struct FullFileSystem : FileSystem {
    bool full = false;
    void writeAll(int fd, std::string_view data) override {
        if (!full) return FileSystem::writeAll(fd, data);
        FileSystem::writeAll(fd, data.substr(0, data.size() / 2));
        throw std::system_error(ENOSPC, std::generic_category(), "write fd " + std::to_string(fd));
    }
};

class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        disk = home.path() + "/disk";
        ASSERT_EQ(::mkdir(disk.c_str(), 0700), 0);
        mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
        vaultPath = disk + "/Main.vault";
    }
    void TearDown() override {
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    }

    FileSystem& fileSystem() { return mounted ? FileSystem::real() : seam; }

    // Takes every block that is left.
    void fill() {
        if (!mounted) {
            seam.full = true;
            return;
        }
        int fd = FileSystem::real().createExclusive(disk + "/filler", 0600);
        std::string block(4096, 'x');
        try {
            for (;;)
                FileSystem::real().writeAll(fd, block);
        } catch (const std::system_error& error) {
            ASSERT_EQ(error.code().value(), ENOSPC) << error.what();
        }
        FileSystem::real().close(fd);
    }
    void makeRoom() {
        if (mounted) FileSystem::real().remove(disk + "/filler");
        seam.full = false;
    }
    std::string vaultBytes() { return FileSystem::real().read(vaultPath); }

    TestHome home;
    std::string disk, vaultPath;
    bool mounted = false;
    FullFileSystem seam;
};

TEST_F(FullDisk, FailedSaveSaysWhyAndLeavesTheFileWhole) {
    std::string secretKey = VaultCrypto::newSecretKey();
    auto store = VaultStore::create(vaultPath, "Main", testPassword, secretKey, 2, Clock::system(),
                                    fileSystem());
    std::string before = vaultBytes();
    fill();

    Item item = Item::make(store->vaultId(), ItemCategory::login, "Bank", Date{});
    item.notes = std::string(20000, 'n');
    try {
        store->add(item);
        FAIL() << "the save onto a full disk succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOSPC);
        EXPECT_THAT(error.what(), HasSubstr(noSpace));
        // The message names the file being written, not just a descriptor.
        if (mounted) {
            EXPECT_THAT(error.what(), HasSubstr("write " + disk + "/.Main.vault.tmp-"));
        }
    }
    EXPECT_EQ(vaultBytes(), before);
    EXPECT_EQ(crashtest::temporariesOf(vaultPath), std::vector<std::string>{});
    auto reread = VaultStore::unlock(vaultPath, testPassword, secretKey, Clock::system(), seam);
    EXPECT_EQ(reread->item(item.id), nullptr);
}

// The real programs, with the vault on the full disk and everything else
// (the kept Secret Key, the paired clients) in the home directory.
class FullDiskPrograms : public FullDisk {
  protected:
    void SetUp() override {
        FullDisk::SetUp();
        if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
        secretKey = initVault(home, {"--vault", vaultPath});
    }
    std::string secretKey;
};

TEST_F(FullDiskPrograms, ImportFailsWithTheReasonAndChangesNothing) {
    std::string csv = home.path() + "/logins.csv";
    FileSystem::real().writeAtomically(csv, "title,username,password\nBank,me,secret\n");
    std::string before = vaultBytes();
    fill();

    RunResult import = palisor(home, {"import", csv, "--vault", vaultPath, "--password-stdin"},
                               testPassword + "\n");
    EXPECT_EQ(import.status, 1);
    EXPECT_THAT(import.err, StartsWith("Cannot write " + disk + "/.Main.vault.tmp-"));
    EXPECT_THAT(import.err, EndsWith(": no space left on device.\n"));
    EXPECT_EQ(import.out, "");
    EXPECT_EQ(vaultBytes(), before);
    EXPECT_EQ(crashtest::temporariesOf(vaultPath), std::vector<std::string>{});
}

// The app answers 500 with the reason, and the item it could not save is
// written by the next save that finds room.
TEST_F(FullDiskPrograms, ServeKeepsTheUnsavedItemForTheNextSave) {
    unsigned short port = crashtest::freePort();
    auto server = serve(home, {"--vault", vaultPath, "--port", std::to_string(port)});
    std::string token = crashtest::pairOverHttp(*server, port);
    auto create = [&](const std::string& title) {
        return http("POST", "/v1/items", JsonText::compact(Json{{"title", title}}), token, port);
    };
    std::string before = vaultBytes();
    fill();

    HttpReply refused = create("First");
    EXPECT_EQ(refused.status, 500);
    EXPECT_THAT(JsonText::parse(refused.body).at("error").get<std::string>(),
                AllOf(StartsWith("write " + disk + "/.Main.vault.tmp-"), EndsWith(noSpace)));
    EXPECT_EQ(vaultBytes(), before);
    // The console, which showed the change as it was made, says it is not on disk.
    EXPECT_TRUE(server->waitFor("The vault could not be saved (write " + disk)) << server->out();
    EXPECT_TRUE(server->waitFor("). The changes stay in memory and go with the next save."));

    makeRoom();
    EXPECT_EQ(create("Second").status, 201);
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(), 0);
    RunResult listed =
        palisor(home, {"list", "--vault", vaultPath, "--password-stdin"}, testPassword + "\n");
    EXPECT_THAT(listed.out, AllOf(HasSubstr("  First\n"), HasSubstr("  Second\n")));
}

}  // namespace
