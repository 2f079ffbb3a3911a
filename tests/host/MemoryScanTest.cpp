// What the app's memory holds while it serves and after it locks: the whole
// memory of a real "palisor serve" is read (/proc/PID/maps and /proc/PID/mem,
// which needs root) and searched for every secret in every form the code
// handles it in. While open, the keys and item secrets are found, so the scan
// is known to see them; after a lock, nothing is.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "HostHarness.h"
#include "core/common/Json.h"
#include "core/crypto/VaultCrypto.h"
#include "core/vault/VaultStore.h"
#include "host/LibraryMemory.h"

namespace {

// A loopback port nobody listens on now.
unsigned short freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Every readable mapping of the process, concatenated, and where each begins.
struct Memory {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::string>> mappings;  // offset, line of maps

    // Where `secret` is found, as the line of its mapping; empty when nowhere.
    std::string find(const std::string& secret) const {
        std::size_t at = bytes.find(secret);
        if (at == std::string::npos) return "";
        std::string line = "?";
        for (const auto& [offset, text] : mappings)
            if (offset <= at) line = text + " +" + std::to_string(at - offset);
        return line;
    }
};

// Mappings larger than 64 GiB are the sanitizers' shadow memory, which holds
// no program data.
Memory memoryOf(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    EXPECT_GE(mem, 0) << "cannot open the memory of " << pid;
    Memory all;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, perms) != 3) continue;
        if (perms[0] != 'r' || end - begin > (64ull << 30)) continue;
        all.mappings.emplace_back(all.bytes.size(), line);
        std::string chunk(1 << 20, '\0');
        for (unsigned long long at = begin; at < end;) {
            std::size_t want = std::size_t(std::min<unsigned long long>(chunk.size(), end - at));
            ssize_t got = ::pread(mem, chunk.data(), want, off_t(at));
            if (got <= 0) break;  // [vvar] and the like cannot be read
            all.bytes.append(chunk.data(), std::size_t(got));
            at += std::size_t(got);
        }
    }
    ::close(mem);
    return all;
}

std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string xored(std::string text, char pad) {
    for (char& c : text)
        c ^= pad;
    return text;
}

// What the scan looks for, and whether it must be there while the vault is
// open: the keys and the items are kept then; the password and the Secret
// Key that opened the vault never are.
struct Secret {
    std::string what;
    std::string bytes;
    enum { kept, neverKept, passing } whileOpen;
};

struct ScanVault {
    TestHome home;
    std::string password = "mp-" + VaultCrypto::randomToken().substr(0, 9);  // short: inline
    std::string secretKey;
    std::string longPassword = VaultCrypto::randomToken();
    std::string shortPassword = VaultCrypto::randomToken().substr(0, 10);
    std::string note = "note-" + VaultCrypto::randomToken().substr(0, 20);
    std::string seed = VaultCrypto::randomBytes(20);

    ScanVault() {
        RunResult made =
            palisor(home, {"init", "--iterations", "1000", "--password-stdin"}, password + "\n");
        if (made.status != 0) throw std::runtime_error(made.err);
        std::size_t at = made.out.find("Secret Key: ") + 12;
        secretKey = made.out.substr(at, made.out.find('\n', at) - at);
        std::string csv = home.path() + "/items.csv";
        std::ofstream(csv) << "title,url,username,password,otpauth,notes,tags\n"
                           << "Long,https://long.example,ann," << longPassword
                           << ",otpauth://totp/Long:ann?secret=" << VaultCrypto::base32Encode(seed)
                           << "&issuer=Long," << note << ",\n"
                           << "Short,https://short.example,bob," << shortPassword << ",,,\n";
        RunResult imported = palisor(home, {"import", csv, "--password-stdin"}, password + "\n");
        if (imported.status != 0) throw std::runtime_error(imported.err);
    }

    std::vector<Secret> secrets() const {
        VaultFile file = VaultStore::readHeader(home.vaultPath());
        std::string salt = *VaultCrypto::base64Decode(file.kdf.salt);
        std::string stretched = VaultCrypto::pbkdf2(password, salt, file.kdf.iterations);
        std::string kek = VaultCrypto::deriveKEK(password, secretKey, file.kdf, file.vaultId);
        std::string vaultKey = VaultCrypto::open(file.wrappedKey, kek, file.vaultId);
        std::string keyText = secretKey.substr(3);
        std::erase(keyText, '-');
        std::string seedText = VaultCrypto::base32Encode(seed);
        return {
            {"master password", password, Secret::neverKept},
            {"master password in UTF-16", utf16le(password), Secret::neverKept},
            {"master password as HMAC inner pad", xored(password, 0x36), Secret::neverKept},
            {"master password as HMAC outer pad", xored(password, 0x5c), Secret::neverKept},
            {"Secret Key", secretKey, Secret::neverKept},
            {"Secret Key without grouping", keyText, Secret::neverKept},
            {"Secret Key bytes", VaultCrypto::secretKeyBytes(secretKey), Secret::neverKept},
            {"stretched password", stretched, Secret::neverKept},
            {"key-encryption key", kek, Secret::kept},
            {"key-encryption key in base-64", VaultCrypto::base64Encode(kek), Secret::neverKept},
            {"vault key", vaultKey, Secret::kept},
            {"vault key in base-64", VaultCrypto::base64Encode(vaultKey), Secret::neverKept},
            {"long item password", longPassword, Secret::kept},
            {"short item password", shortPassword, Secret::kept},
            {"item notes", note, Secret::kept},
            {"one-time-code seed", seedText, Secret::kept},
            {"one-time-code seed bytes", seed, Secret::passing},
        };
    }
};

// How the app gets the master password: piped in at the start; typed at the
// terminal at the start and once more after a lock there; or sent by
// "palisor unlock" over the control channel to an app started locked.
enum class UnlockBy { input, terminal, channel };
// How it is locked at the end: a console command, SIGUSR1, or "palisor lock".
enum class LockBy { console, signal, channel };

struct Case {
    const char* what;
    UnlockBy unlock;
    LockBy lock;
};

class MemoryScan : public ::testing::TestWithParam<Case> {};

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer, the app runs with the settings that let nothing of
// a secret outlive its use there either, whatever the tests themselves run
// with: freed blocks are zeroed by the sanitizer's allocator before they
// wait in its quarantine (restated here, see ZeroOnFree.cpp), and frames stay
// on the real stack, which the app wipes, rather than in the separate frames
// kept to catch uses of returned stack memory, which nothing wipes (the
// master password stays there). Later settings win.
class AppSanitizerOptions {
  public:
    AppSanitizerOptions() {
        const char* given = std::getenv("ASAN_OPTIONS");
        if (given) saved_ = given;
        std::string options = saved_.value_or("");
        if (!options.empty()) options += ':';
        options += "max_free_fill_size=2147483647:free_fill_byte=0:detect_stack_use_after_return=0";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    ~AppSanitizerOptions() {
        if (saved_)
            ::setenv("ASAN_OPTIONS", saved_->c_str(), 1);
        else
            ::unsetenv("ASAN_OPTIONS");
    }
    AppSanitizerOptions(const AppSanitizerOptions&) = delete;
    AppSanitizerOptions& operator=(const AppSanitizerOptions&) = delete;

  private:
    std::optional<std::string> saved_;
};
#endif

}  // namespace

TEST_P(MemoryScan, NoSecretStaysInTheAppAfterALock) {
    if (::geteuid() != 0) GTEST_SKIP() << "reading the memory of the app needs root; skipped";
    const Case& c = GetParam();
    ScanVault vault;
    std::vector<Secret> secrets = vault.secrets();
    unsigned short port = freePort();
#if defined(__SANITIZE_ADDRESS__)
    AppSanitizerOptions sanitizer;
#endif

    std::vector<std::string> args{"serve", "--port", std::to_string(port)};
    bool terminal = c.unlock == UnlockBy::terminal;
    if (c.unlock == UnlockBy::input) args.push_back("--password-stdin");
    if (c.unlock == UnlockBy::channel) args.push_back("--locked");
    Process app(vault.home, PALISOR_BINARY, args, terminal);
    if (terminal) {
        ASSERT_TRUE(app.waitFor("Master password: ", true)) << app.err();
    }
    if (c.unlock == UnlockBy::channel) {
        ASSERT_TRUE(app.waitFor("Serving the locked vault")) << app.err();
        RunResult opened =
            palisor(vault.home, {"unlock", "--password-stdin"}, vault.password + "\n");
        ASSERT_EQ(opened.status, 0) << opened.err;
    } else {
        app.send(vault.password);
    }
    ASSERT_TRUE(app.waitFor("Pairing code: ")) << app.err();
    std::string code = app.lineAfter("Pairing code: ");
    Json pairing = {{"kind", "cli"}, {"code", code}, {"name", "scan"}};
    HttpReply paired = http("POST", "/v1/pair", pairing.dump(), "", port);
    ASSERT_EQ(paired.status, 200) << paired.body;
    std::string token = JsonText::parse(paired.body)["token"];

    auto readEverything = [&] {
        HttpReply list = http("GET", "/v1/items", "", token, port);
        ASSERT_EQ(list.status, 200) << list.body;
        for (const Json& item : JsonText::parse(list.body)) {
            std::string id = item["id"];
            EXPECT_EQ(http("GET", "/v1/items/" + id, "", token, port).status, 200);
            http("GET", "/v1/items/" + id + "/totp", "", token, port);
        }
    };
    readEverything();
    if (terminal) {
        // Locked and unlocked once at the terminal: the password then goes
        // through the console and the unlocking thread.
        std::size_t from = app.out().size();
        app.send("lock");
        ASSERT_TRUE(app.waitFor("Locked.", false, from));
        // Where the prompt will start is taken before asking: the app may
        // print it before this thread looks again.
        std::size_t prompt = app.err().size();
        app.send("unlock");
        ASSERT_TRUE(app.waitFor("Master password: ", true, prompt));
        app.send(vault.password);
        ASSERT_TRUE(app.waitFor("Unlocked", false, from)) << app.out();
        readEverything();
    }

    Memory open = memoryOf(app.pid());
    for (const Secret& secret : secrets) {
        std::string where = open.find(secret.bytes);
        if (secret.whileOpen == Secret::kept) {
            EXPECT_NE(where, "") << secret.what << " was not found while open: the scan misses it";
        } else if (secret.whileOpen == Secret::neverKept) {
            EXPECT_EQ(where, "") << secret.what << " is kept while the vault is open";
        }
    }
    open = {};

    std::size_t from = app.out().size();
    if (c.lock == LockBy::console) {
        app.send("lock");
    } else if (c.lock == LockBy::signal) {
        app.signal(SIGUSR1);
    } else {
        RunResult locked = palisor(vault.home, {"lock"});
        ASSERT_EQ(locked.status, 0) << locked.err;
    }
    ASSERT_TRUE(app.waitFor("Locked.", false, from));
    Memory locked = memoryOf(app.pid());
    for (const Secret& secret : secrets)
        EXPECT_EQ(locked.find(secret.bytes), "")
            << secret.what << " is still in the app's memory after the lock";
}

INSTANTIATE_TEST_SUITE_P(Locks, MemoryScan,
                         ::testing::Values(Case{"console", UnlockBy::input, LockBy::console},
                                           Case{"signal", UnlockBy::terminal, LockBy::signal},
                                           Case{"channel", UnlockBy::channel, LockBy::channel}),
                         [](const auto& info) { return std::string(info.param.what); });

// The soft core-file limit in a /proc/PID/limits text, as written there.
std::string coreLimit(const std::string& limits) {
    std::istringstream lines(limits);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("Max core file size")) continue;
        std::istringstream fields(line.substr(std::strlen("Max core file size")));
        std::string soft;
        fields >> soft;
        return soft;
    }
    return "<none>";
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// No core dumps, and no look into the app's memory for other programs of the
// same user. Run as root, the app runs as the user "nobody" (65534), and so
// does the program that tries to read it.
TEST(ProcessHardening, TheAppCannotBeDumpedNorReadByItsUser) {
    ScanVault vault;
    unsigned short port = freePort();
    std::vector<std::string> args{"serve", "--port", std::to_string(port), "--password-stdin"};
    std::string program = PALISOR_BINARY;
    bool root = ::geteuid() == 0;
    const uid_t user = root ? 65534 : ::geteuid();
    if (root) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(vault.home.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0);
        ASSERT_EQ(::chown(vault.home.path().c_str(), user, user), 0);
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        program = "/usr/bin/setpriv";
    }
    Process app(vault.home, program, args);
    app.send(vault.password);
    ASSERT_TRUE(app.waitFor("Pairing code: ")) << app.err();
    std::string proc = "/proc/" + std::to_string(app.pid());

    EXPECT_EQ(coreLimit(readText(proc + "/limits")), "0");
    // A process that may not be dumped has its /proc files owned by root,
    // whoever runs it, and only a privileged program may read its memory.
    struct stat st {};
    ASSERT_EQ(::stat((proc + "/status").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_NE(readText(proc + "/status").find("Uid:\t" + std::to_string(user)), std::string::npos);
    pid_t reader = ::fork();
    if (reader == 0) {
        if (root && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(2);
        ::_exit(::open((proc + "/mem").c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1);
    }
    int status = -1;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "another program of the same user could open the app's memory";
}

// psr turns core dumps off for itself, and gives the command it runs the
// user's own limit back.
TEST(ProcessHardening, PsrHasNoCoreDumpsButItsCommandKeepsTheUsersLimit) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer sets the core limit of psr to zero before psr starts,
    // so psr has no other limit of the user's to give back.
    GTEST_SKIP() << "the sanitizer's runtime turns core dumps off itself";
#endif
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
    rlimit raised{limit.rlim_max, limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &raised), 0);
    TestHome home;
    RunResult ran = psr(home, {"run", "--", "/bin/sh", "-c",
                               "cat /proc/$PPID/limits; echo ---; cat /proc/self/limits"});
    ::setrlimit(RLIMIT_CORE, &limit);
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::size_t split = ran.out.find("---");
    ASSERT_NE(split, std::string::npos) << ran.out;
    EXPECT_EQ(coreLimit(ran.out.substr(0, split)), "0") << ran.out;
    EXPECT_EQ(coreLimit(ran.out.substr(split)),
              raised.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(raised.rlim_cur));
}

// The transfer library frees through the zeroing functions once they are in
// place: a child process has it copy an address and free the copy, and its
// memory is then read. Without the functions (the other row) the freed copy
// is still there, so the read is known to see it.
class TransferLibraryMemory : public ::testing::TestWithParam<bool> {};

TEST_P(TransferLibraryMemory, FreedCopiesAreZeroed) {
    const bool zeroing = GetParam();
    // Made without the heap and written out only in the child's own buffer,
    // so that the child can wipe every copy but the library's own.
    unsigned char random[16];
    ASSERT_EQ(::getrandom(random, sizeof random, 0), ssize_t(sizeof random));
    auto hex = [&random](char* out) {
        for (std::size_t i = 0; i < sizeof random; ++i) {
            out[2 * i] = "0123456789abcdef"[random[i] >> 4];
            out[2 * i + 1] = "0123456789abcdef"[random[i] & 15];
        }
    };
    int ready[2], hold[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(hold), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        if (zeroing) LibraryMemory::zeroOnFree();
        char address[128] = "http://zeroing.invalid/";
        hex(address + std::strlen(address));
        ::explicit_bzero(random, sizeof random);
        CURL* curl = curl_easy_init();
        if (!curl) ::_exit(2);
        curl_easy_setopt(curl, CURLOPT_URL, address);  // the library keeps a copy
        ::explicit_bzero(address, sizeof address);
        curl_easy_cleanup(curl);
        char byte = 0;
        if (::write(ready[1], "x", 1) != 1) ::_exit(2);
        // Until the parent has read the memory.
        [[maybe_unused]] ssize_t got = ::read(hold[0], &byte, 1);
        ::_exit(0);
    }
    std::string wanted(2 * sizeof random, '\0');
    hex(wanted.data());
    ::close(ready[1]);
    ::close(hold[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    Memory memory = memoryOf(child);
    ::close(hold[1]);
    ::close(ready[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (zeroing)
        EXPECT_EQ(memory.find(wanted), "") << "the library's freed copy was not zeroed";
    else
        EXPECT_NE(memory.find(wanted), "") << "the read does not see a freed copy";
}

INSTANTIATE_TEST_SUITE_P(ZeroOnFree, TransferLibraryMemory, ::testing::Bool(),
                         [](const auto& info) {
                             return std::string(info.param ? "zeroing" : "plain");
                         });
