/*
 * Tests FileSystem on real directories under /tmp. An atomic write goes through a temporary file
 * named after the target and the writer's process id, then a rename. A failed rename must leave
 * the old file in place and remove the temporary. removeStaleTemporaries reads the id in each name
 * and deletes only the temporaries of processes that no longer run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/common/FileSystem.h"

namespace {

// The rename fails after writeAtomically has written its temporary, setting errno as well as
// throwing.
struct FailingRename : FileSystem {
    void rename(const std::string&, const std::string&) override {
        errno = EIO;
        throw std::system_error(EIO, std::generic_category(), "rename");
    }
};

// mkdtemp overwrites the X's in place, so the pattern must be a writable array, not a string
// literal.
std::string tempDir() {
    char pattern[] = "/tmp/palisor-fs-XXXXXX";
    return mkdtemp(pattern);
}

}  // namespace

TEST(FileSystem, AtomicWriteReplacesWithMode0600) {
    auto dir = tempDir();
    auto path = dir + "/sub/file";
    FileSystem::real().makeDirectories(dir + "/sub", 0700);
    FileSystem::real().writeAtomically(path, "one");
    FileSystem::real().writeAtomically(path, "two");
    EXPECT_EQ(FileSystem::real().read(path), "two");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(dir);
}

TEST(FileSystem, FailedAtomicWriteLeavesOldFileAndNoTemporary) {
    auto dir = tempDir();
    auto path = dir + "/file";
    FileSystem::real().writeAtomically(path, "old");
    FailingRename fs;
    EXPECT_THROW(fs.writeAtomically(path, "new"), std::system_error);
    EXPECT_EQ(fs.read(path), "old");
    // Only the original file remains, so the failed write removed its temporary.
    EXPECT_EQ(fs.list(dir).size(), 1u);
    std::filesystem::remove_all(dir);
}

TEST(FileSystem, TemporaryNamesCarryThePid) {
    auto temp = FileSystem::temporaryPathFor("/x/Main.vault");
    auto name = FileSystem::fileNameOf(temp);
    EXPECT_EQ(FileSystem::temporaryOwner("/x/Main.vault", name), getpid());
    // temporaryOwner gives -1 for any name that is not a temporary of this target. That covers the
    // target's own name, another file's temporary, and an id with trailing characters.
    EXPECT_EQ(FileSystem::temporaryOwner("/x/Main.vault", "Main.vault"), -1);
    EXPECT_EQ(temp, "/x/.Main.vault.tmp-" + std::to_string(getpid()));
    EXPECT_EQ(FileSystem::temporaryOwner("/x/Main.vault", ".Other.vault.tmp-12"), -1);
    EXPECT_EQ(FileSystem::temporaryOwner("/x/Main.vault", ".Main.vault.tmp-12x"), -1);
}

TEST(FileSystem, RemovesTemporariesOfDeadWritersOnly) {
    auto dir = tempDir();
    auto path = dir + "/clients.json";
    // The child exits at once and is reaped, which gives a process id that no longer runs at
    // cleanup.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    std::string deadTemp = dir + "/.clients.json.tmp-" + std::to_string(dead);
    std::string liveTemp = dir + "/.clients.json.tmp-1";  // init always runs
    std::string ownTemp = FileSystem::temporaryPathFor(path);
    // The target itself, written unsynced, must come through the cleanup untouched.
    FileSystem::real().writeAtomically(path, "unsynced", 0600, FileSystem::Durability::unsynced);
    for (const auto& p : {deadTemp, liveTemp, ownTemp})
        FileSystem::real().writeAtomically(p, "x");
    FileSystem::real().removeStaleTemporaries(path);
    EXPECT_FALSE(FileSystem::real().exists(deadTemp));
    EXPECT_TRUE(FileSystem::real().exists(liveTemp));
    // The test's own temporary stays because its process is alive.
    EXPECT_TRUE(FileSystem::real().exists(ownTemp));
    EXPECT_EQ(FileSystem::real().read(path), "unsynced");
    std::filesystem::remove_all(dir);
}
