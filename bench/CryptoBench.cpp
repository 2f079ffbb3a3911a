// Key derivation at the vault's iteration count, next to its floor (the same
// number of SHA-256 compressions timed alone), the same compressions chained
// as the rounds chain them, and OpenSSL's PBKDF2.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>

#include "core/crypto/Pbkdf2.h"
#include "core/crypto/VaultCrypto.h"

namespace {

constexpr std::uint32_t rounds = VaultCrypto::defaultIterations;
const std::string password = "correct horse battery staple";
const std::string salt(32, '\x5a');

void pbkdf2(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultCrypto::pbkdf2(password, salt, rounds));
}

// Two compressions a round, each block holding the last digest as the
// rounds' blocks do: what bounds a derivation on one core.
void compressionChain(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Pbkdf2::chainedCompressions(2ull * rounds));
}

// The floor: as many compressions, timed alone, as one long message through
// OpenSSL's SHA-256 (no block waits for the one before it).
void pbkdf2Floor(benchmark::State& state) {
    std::string chunk(64 * 1000, 'x');
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (std::uint32_t i = 0; i < 2 * rounds / 1000; ++i)
            EVP_DigestUpdate(ctx, chunk.data(), chunk.size());
        unsigned char digest[32];
        EVP_DigestFinal_ex(ctx, digest, nullptr);
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(digest);
    }
}

void pbkdf2OpenSsl(benchmark::State& state) {
    unsigned char out[32];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()),
                          int(rounds), EVP_sha256(), sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

BENCHMARK(pbkdf2)->Name("pbkdf2")->Unit(benchmark::kMillisecond);
BENCHMARK(compressionChain)->Name("compression_chain")->Unit(benchmark::kMillisecond);
BENCHMARK(pbkdf2Floor)->Name("pbkdf2_floor")->Unit(benchmark::kMillisecond);
BENCHMARK(pbkdf2OpenSsl)->Name("pbkdf2_openssl")->Unit(benchmark::kMillisecond);
