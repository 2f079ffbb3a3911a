// Saving and unlocking vaults of realistic items next to their floor (sealing
// the same payload and writing and syncing the same number of bytes), and
// search and logins(forURL:) next to a plain scan of the same items' text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/BenchVault.h"
#include "core/common/SecureRandom.h"
#include "core/vault/VaultStore.h"

namespace {

// One vault file per size, made once and removed at exit. Its key derivation
// runs a single round, so unlocking costs only the payload step.
struct VaultOnDisk {
    std::string directory;
    std::string path;
    std::unique_ptr<VaultStore> store;
    std::string plaintext;  // the payload's JSON
    std::size_t fileSize = 0;

    explicit VaultOnDisk(std::size_t items) : directory(BenchVault::makeTemporaryDirectory()) {
        path = directory + "/Bench.vault";
        store = VaultStore::create(path, "Bench", BenchVault::password, BenchVault::secretKey, 1);
        store->payload() = BenchVault::payload(items);
        store->save();
        plaintext = JsonText::compact(store->payload().toJson());
        fileSize = FileSystem::real().read(path).size();
    }
    ~VaultOnDisk() {
        store.reset();
        BenchVault::removeTree(directory);
    }
};

VaultOnDisk& vault(std::size_t items) {
    static std::map<std::size_t, std::unique_ptr<VaultOnDisk>> made;
    auto& slot = made[items];
    if (!slot) slot = std::make_unique<VaultOnDisk>(items);
    return *slot;
}

void saveVault(benchmark::State& state) {
    VaultOnDisk& v = vault(std::size_t(state.range(0)));
    for (auto _ : state)
        v.store->save();
}

// Timed by hand so that only the unlock counts: the store it returns is
// destroyed (as locking does) outside the measured time.
void unlockVault(benchmark::State& state) {
    VaultOnDisk& v = vault(std::size_t(state.range(0)));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto store = VaultStore::unlock(v.path, BenchVault::password, BenchVault::secretKey);
        auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.get());
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}

void fail(const char* what) {
    throw std::runtime_error(what);
}

// AES-256-GCM over the payload, then the file's number of bytes written to a
// file beside the vault and synced.
void saveFloor(benchmark::State& state) {
    VaultOnDisk& v = vault(std::size_t(state.range(0)));
    const std::string key = SecureRandom::bytes(32);
    const std::string fileBytes(v.fileSize, 'x');
    const std::string scratch = v.directory + "/floor";
    std::string sealed(v.plaintext.size() + 16, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    const auto* in = reinterpret_cast<const unsigned char*>(v.plaintext.data());
    for (auto _ : state) {
        const std::string nonce = SecureRandom::bytes(12);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int length = 0;
        if (!EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                                reinterpret_cast<const unsigned char*>(key.data()),
                                reinterpret_cast<const unsigned char*>(nonce.data())) ||
            !EVP_EncryptUpdate(ctx, out, &length, in, int(v.plaintext.size())) ||
            !EVP_EncryptFinal_ex(ctx, out + length, &length) ||
            !EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out + v.plaintext.size()))
            fail("AES-GCM failed");
        EVP_CIPHER_CTX_free(ctx);
        int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 ||
            ::write(fd, fileBytes.data(), fileBytes.size()) != ssize_t(fileBytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0)
            fail("write failed");
        benchmark::DoNotOptimize(sealed.data());
    }
}

// save() of the vault file named by BENCH_SAVE_VAULT (a copy: it is
// rewritten), opened with BENCH_SAVE_PASSWORD and BENCH_SAVE_SECRET_KEY: the
// one synced save per request that the app's rate of changes is compared with.
void saveFile(benchmark::State& state) {
    static const std::unique_ptr<VaultStore> store =
        VaultStore::unlock(std::getenv("BENCH_SAVE_VAULT"), std::getenv("BENCH_SAVE_PASSWORD"),
                           std::getenv("BENCH_SAVE_SECRET_KEY"));
    for (auto _ : state)
        store->save();
}

[[maybe_unused]] const bool saveFileRegistered = [] {
    if (std::getenv("BENCH_SAVE_VAULT") && std::getenv("BENCH_SAVE_PASSWORD") &&
        std::getenv("BENCH_SAVE_SECRET_KEY"))
        benchmark::RegisterBenchmark("save_file", saveFile)->Unit(benchmark::kMillisecond);
    return true;
}();

VaultStore& searchable() {
    return *vault(10000).store;
}

// The same texts search() looks at, compared byte for byte.
bool plainMatch(const Item& item, std::string_view q) {
    auto has = [&](const std::string& text) { return text.find(q) != std::string::npos; };
    if (has(item.title) || has(item.notes)) return true;
    for (const std::string& url : item.urls)
        if (has(url)) return true;
    for (const std::string& tag : item.tags)
        if (has(tag)) return true;
    for (const Field& field : item.fields)
        if ((field.label == "username" || field.label == "email") && has(field.value)) return true;
    return false;
}

constexpr std::string_view query = "github";
constexpr std::string_view page = "https://www.github.com/login?next=%2F";

// The references: one pass over the items, collecting those not in the
// trash that `match` takes, without copying them.
template <typename Match>
void plainScan(benchmark::State& state, Match match) {
    const VaultStore& store = searchable();
    for (auto _ : state) {
        std::vector<const Item*> found;
        for (const Item& item : store.payload().items)
            if (!item.trashedAt && match(item)) found.push_back(&item);
        benchmark::DoNotOptimize(found.data());
    }
}

void search(benchmark::State& state) {
    VaultStore& store = searchable();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.search(query));
}

void searchScan(benchmark::State& state) {
    plainScan(state, [](const Item& item) { return plainMatch(item, query); });
}

void loginsForURL(benchmark::State& state) {
    VaultStore& store = searchable();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.loginsForURL(page));
}

void loginsScan(benchmark::State& state) {
    plainScan(state, [](const Item& item) {
        return item.category == ItemCategory::login &&
               std::any_of(item.urls.begin(), item.urls.end(), [](const std::string& url) {
                   return url.find("github.com") != std::string::npos;
               });
    });
}

}  // namespace

BENCHMARK(saveVault)->Name("save")->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(saveFloor)
    ->Name("save_floor")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(unlockVault)
    ->Name("unlock_payload")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(search)->Name("search")->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(searchScan)->Name("search_scan")->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(loginsForURL)->Name("logins_for_url")->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(loginsScan)->Name("logins_scan")->Arg(10000)->Unit(benchmark::kMicrosecond);
