// palisor when its files are damaged, moved or exposed, and while a slow
// vault command runs: it keeps what it holds, says what happened and goes on
// serving.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "HostHarness.h"
#include "core/common/Json.h"
#include "core/crypto/VaultCrypto.h"
#include "core/vault/VaultStore.h"
#include "core/vault/VaultText.h"

namespace fs = std::filesystem;

namespace {

const std::string stdinPassword = testPassword + "\n";

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The one file in `directory` whose name begins with `prefix`; empty when
// there is not exactly one.
std::string onlyFileStartingWith(const std::string& directory, const std::string& prefix) {
    std::string found;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
        found = entry.path().string();
        ++count;
    }
    return count == 1 ? found : "";
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

RunResult listVault(const TestHome& home, const std::string& vault) {
    return palisor(home, {"list", "--vault", vault, "--password-stdin"}, stdinPassword);
}

}  // namespace

// Another program damages the vault file while the app serves it: the app
// goes on from the copy it holds, writes it beside the vault, saves changes
// there and leaves the damaged file alone until told to write it back.
TEST(DamagedFiles, TheAppKeepsServingItsCopyOfADamagedVault) {
    TestHome home;
    initVault(home);
    auto server = serve(home);
    std::string token = pairPsr(home, *server);
    ASSERT_EQ(http("POST", "/v1/items", R"({"title":"Kept","password":"kept-pw"})", token).status,
              201);

    std::ofstream(home.vaultPath(), std::ios::trunc) << "damaged by another program";
    HttpReply listed = http("GET", "/v1/items", "", token);
    EXPECT_EQ(listed.status, 200) << listed.body;
    EXPECT_NE(listed.body.find("Kept"), std::string::npos);
    ASSERT_TRUE(server->waitFor("could not be read again"));
    std::string recovered = onlyFileStartingWith(home.palisorDirectory(), "Main.vault.recovered-");
    ASSERT_NE(recovered, "") << server->out();
    EXPECT_NE(server->out().find("written to " + recovered), std::string::npos) << server->out();
    EXPECT_EQ(modeOf(recovered), 0600u);

    ASSERT_EQ(http("POST", "/v1/items", R"({"title":"After","password":"after-pw"})", token).status,
              201);
    EXPECT_EQ(readFile(home.vaultPath()), "damaged by another program");
    RunResult fromCopy = listVault(home, recovered);
    EXPECT_NE(fromCopy.out.find("  Kept\n"), std::string::npos) << fromCopy.out << fromCopy.err;
    EXPECT_NE(fromCopy.out.find("  After\n"), std::string::npos) << fromCopy.out;

    server->send("write-back");
    ASSERT_TRUE(server->waitFor("Wrote the vault back to " + home.vaultPath()));
    RunResult mended = listVault(home, home.vaultPath());
    EXPECT_NE(mended.out.find("  After\n"), std::string::npos) << mended.out << mended.err;
}

// Sealed with the vault's own key by another program, in a form Palisor does
// not write: the app says so in its own words and keeps serving its copy.
TEST(DamagedFiles, ContentsOfAnotherFormAreNamedInPlainWords) {
    TestHome home;
    const std::string secretKey = initVault(home);
    auto server = serve(home);
    std::string token = pairPsr(home, *server);

    VaultFile file = VaultStore::readHeader(home.vaultPath());
    const std::string kek = VaultCrypto::deriveKEK(testPassword, secretKey, file.kdf, file.vaultId);
    const std::string vaultKey = VaultCrypto::open(file.wrappedKey, kek, file.vaultId);
    file.data =
        VaultCrypto::seal(R"({"items":[{"category":"spaceship"}],"settings":{},"vaults":[]})",
                          vaultKey, file.vaultId);
    std::ofstream(home.vaultPath(), std::ios::trunc) << VaultText::writeFile(file);

    EXPECT_EQ(http("GET", "/v1/items", "", token).status, 200);
    ASSERT_TRUE(server->waitFor("could not be read again"));
    EXPECT_NE(server->out().find("could not be read again (its contents are not in the form "
                                 "Palisor writes). Palisor goes on serving its copy in memory"),
              std::string::npos)
        << server->out();
    EXPECT_EQ(server->out().find("json"), std::string::npos) << server->out();
}

TEST(DamagedFiles, AnUnreadableClientsFileIsSetAsideAndSaidSo) {
    TestHome home;
    initVault(home);
    std::string clients = home.palisorDirectory() + "/clients.json";
    std::ofstream(clients) << "[{\"half\":";
    auto server = serve(home);
    ASSERT_TRUE(server->waitFor("could not be read"));
    std::string aside = onlyFileStartingWith(home.palisorDirectory(), "clients.json.damaged-");
    ASSERT_NE(aside, "");
    EXPECT_NE(server->out().find("moved to " + aside), std::string::npos) << server->out();
    pairPsr(home, *server);
    EXPECT_EQ(readFile(aside), "[{\"half\":");
}

// A vault kept elsewhere (a synced folder, say) behind a symbolic link stays
// behind it: saves replace the file the link leads to.
TEST(MovedFiles, AVaultBehindASymbolicLinkStaysALink) {
    TestHome home;
    std::string synced = home.path() + "/synced";
    fs::create_directories(synced);
    fs::create_directories(home.palisorDirectory());
    fs::create_symlink("../../synced/Main.vault", home.vaultPath());  // dangling yet
    initVault(home);
    ASSERT_TRUE(fs::is_regular_file(synced + "/Main.vault"));

    ASSERT_EQ(palisor(home, {"rename", "Renamed", "--password-stdin"}, stdinPassword).status, 0);
    EXPECT_TRUE(fs::is_symlink(home.vaultPath()));
    Json header = JsonText::parse(readFile(synced + "/Main.vault"));
    EXPECT_EQ(header["name"], "Renamed");
    EXPECT_EQ(modeOf(synced + "/Main.vault"), 0600u);
    for (const auto& entry : fs::directory_iterator(synced))
        EXPECT_EQ(entry.path().filename(), "Main.vault") << "no temporary file is left";
}

TEST(MovedFiles, TheLockFileIsNeverFollowedAndTheDataDirectoryIsMadePrivate) {
    TestHome home;
    initVault(home);
    // The directory opened to everyone is narrowed, with a warning.
    fs::permissions(home.palisorDirectory(), fs::perms::all);
    RunResult listed = palisor(home, {"list", "--password-stdin"}, stdinPassword);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.err.find("was open to other users (mode 0777)"), std::string::npos)
        << listed.err;
    EXPECT_EQ(modeOf(home.palisorDirectory()), 0700u);

    // A lock file that is a link (to a file of someone else's choosing) is refused.
    std::string lockFile = home.palisorDirectory() + "/.Main.vault.lock";
    std::string elsewhere = home.path() + "/elsewhere";
    fs::remove(lockFile);
    fs::create_symlink(elsewhere, lockFile);
    RunResult renamed = palisor(home, {"rename", "X", "--password-stdin"}, stdinPassword);
    EXPECT_EQ(renamed.status, 1);
    EXPECT_NE(renamed.err.find("is a symbolic link"), std::string::npos) << renamed.err;
    EXPECT_FALSE(fs::exists(elsewhere));

    // A relative XDG_DATA_HOME is no data directory: the default one is used.
    RunResult relative = run(home, "/bin/sh",
                             {"-c", "cd " + home.path() + " && XDG_DATA_HOME=data exec " +
                                        PALISOR_BINARY + " list --password-stdin"},
                             stdinPassword);
    EXPECT_EQ(relative.status, 1);
    EXPECT_NE(relative.err.find(home.path() + "/.local/share/Palisor/Main.vault"),
              std::string::npos)
        << relative.err;
}

// passwd and strengthen derive their new keys before they take the vault's
// lock: the app answers requests meanwhile.
TEST(SlowCommands, RequestsAreAnsweredWhileTheVaultIsStrengthened) {
    TestHome home;
    initVault(home);
    auto server = serve(home);
    std::string token = pairPsr(home, *server);

    Process strengthen(home, PALISOR_BINARY,
                       {"strengthen", "--iterations", "5000000", "--password-stdin"});
    strengthen.send(testPassword);
    int answeredMeanwhile = 0;
    while (strengthen.running()) {
        HttpReply reply = http("GET", "/v1/items", "", token);
        EXPECT_EQ(reply.status, 200) << reply.body;
        if (strengthen.running()) ++answeredMeanwhile;
    }
    EXPECT_EQ(strengthen.wait(), 0) << strengthen.err();
    EXPECT_GE(answeredMeanwhile, 3) << "requests waited for the derivation";
    Json header = JsonText::parse(readFile(home.vaultPath()));
    EXPECT_EQ(header["kdf"]["iterations"], 5000000);
}

// Someone guessing the pairing code: attempts beyond the next few seconds'
// turns are refused unchecked, and the console says so.
TEST(Guessing, TheConsoleSaysWhenAttemptsAreRefused) {
    TestHome home;
    initVault(home);
    auto server = serve(home);
    std::vector<int> statuses(7);
    std::vector<std::thread> guessers;
    for (std::size_t i = 0; i < statuses.size(); ++i)
        guessers.emplace_back([&statuses, i] {
            statuses[i] = http("POST", "/v1/pair", R"({"kind":"cli","code":"guess"})").status;
        });
    for (std::thread& guesser : guessers)
        guesser.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 2);
    EXPECT_TRUE(server->waitFor("Refused 1 pairing-code attempt unchecked")) << server->out();
}
