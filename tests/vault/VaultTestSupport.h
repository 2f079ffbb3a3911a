#pragma once
// Shared pieces of the vault tests: a scratch directory, a fixed clock and a
// cheap key derivation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/common/Clock.h"
#include "core/common/FileSystem.h"
#include "core/crypto/VaultCrypto.h"
#include "core/crypto/VaultError.h"
#include "core/vault/VaultStore.h"

namespace vaulttest {

// Low enough to keep the suite fast; the count itself is not under test.
inline constexpr std::int64_t iterations = 2;
inline const std::string password = "correct horse";

struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/palisor-vault-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline Date fixedStart() {
    return fromUnixSeconds(1767225600);
}  // 2026-01-01T00:00:00Z

// The kind of VaultError `call` throws; fails the test when it throws none.
inline VaultError::Kind errorKind(const std::function<void()>& call,
                                  std::string* message = nullptr) {
    try {
        call();
    } catch (const VaultError& error) {
        if (message) *message = error.what();
        return error.kind();
    }
    ADD_FAILURE() << "no VaultError thrown";
    return VaultError::Kind::crypto;
}

// A file system whose chosen step of a save fails once asked to. A failing
// write puts half of the data in the file first, as a full disk would.
struct FaultyFileSystem : FileSystem {
    std::string failAt;

    [[noreturn]] static void fail(const std::string& step) {
        throw std::system_error(EIO, std::generic_category(), "injected failure at " + step);
    }
    void makeDirectories(const std::string& path, mode_t mode) override {
        if (failAt == "makeDirectories") fail(failAt);
        FileSystem::makeDirectories(path, mode);
    }
    int createExclusive(const std::string& path, mode_t mode) override {
        if (failAt == "createExclusive") fail(failAt);
        return FileSystem::createExclusive(path, mode);
    }
    void writeAll(int fd, std::string_view data) override {
        if (failAt == "writeAll") {
            FileSystem::writeAll(fd, data.substr(0, data.size() / 2));
            fail(failAt);
        }
        FileSystem::writeAll(fd, data);
    }
    void sync(int fd) override {
        if (failAt == "sync") fail(failAt);
        FileSystem::sync(fd);
    }
    void close(int fd) override {
        FileSystem::close(fd);
        if (failAt == "close") fail(failAt);
    }
    void rename(const std::string& from, const std::string& to) override {
        if (failAt == "rename") fail(failAt);
        FileSystem::rename(from, to);
    }
    void syncDirectory(const std::string& directory) override {
        if (failAt == "syncDirectory") fail(failAt);
        FileSystem::syncDirectory(directory);
    }
};

inline std::vector<std::string> titles(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items)
        out.push_back(item.title);
    return out;
}

// A store on a fresh vault file in a scratch directory, with a manual clock.
struct StoreFixture : ::testing::Test {
    TempDir dir;
    ManualClock clock{fixedStart()};
    // Fixed, and not beginning with "PS" once its prefix is dropped: such a key
    // typed without its prefix is misread by design.
    std::string secretKey = "PS-AAAQ-EAYE-AUDA-OCAJ-BIFQ-YDIO-B4IB-CEQT";
    std::string url = dir.file("Main.vault");

    std::unique_ptr<VaultStore> create(FileSystem& fs = FileSystem::real()) {
        return VaultStore::create(url, "Main", password, secretKey, iterations, clock, fs);
    }
    std::unique_ptr<VaultStore> unlock(const std::string& pw = password) {
        return VaultStore::unlock(url, pw, secretKey, clock);
    }
};

}  // namespace vaulttest
