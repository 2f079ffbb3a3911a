#include "core/crypto/Pbkdf2.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PALISOR_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace Pbkdf2 {

namespace {

using State = std::array<std::uint32_t, 8>;

alignas(16) constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr State initialState = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::size_t blockSize = 64;
constexpr std::size_t digestSize = 32;
// A round's block: a 32-byte digest after a 64-byte key block, so the padding
// and the bit length (96 × 8) sit at fixed places.
constexpr std::uint32_t paddingWord = 0x80000000;
constexpr std::uint32_t roundMessageBits = (blockSize + digestSize) * 8;

constexpr std::uint32_t rotr(std::uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

std::uint32_t loadBigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void storeBigEndian(std::uint32_t word, unsigned char* p) {
    p[0] = static_cast<unsigned char>(word >> 24);
    p[1] = static_cast<unsigned char>(word >> 16);
    p[2] = static_cast<unsigned char>(word >> 8);
    p[3] = static_cast<unsigned char>(word);
}

// One compression of a block given as its 16 message words.
void compressPortable(State& h, const std::uint32_t block[16]) {
    std::uint32_t w[64];
    std::copy(block, block + 16, w);
    for (int t = 16; t < 64; ++t) {
        std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int t = 0; t < 64; ++t) {
        std::uint32_t t1 = k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                           roundConstants[t] + w[t];
        std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// SHA-256 over bytes, from the initial state or from the state left after
// some whole blocks (the HMAC pad block). Used only outside the round loop.
class Hasher {
  public:
    explicit Hasher(const State& start = initialState, std::uint64_t consumed = 0)
        : state_(start), length_(consumed) {}
    ~Hasher() { OPENSSL_cleanse(buffer_, sizeof buffer_); }

    void update(std::string_view bytes) {
        for (unsigned char byte : bytes) {
            buffer_[used_++] = byte;
            if (used_ == blockSize) compressBuffer();
        }
        length_ += bytes.size();
    }

    State finish() {
        std::uint64_t bits = length_ * 8;
        buffer_[used_++] = 0x80;
        if (used_ > blockSize - 8) {
            std::fill(buffer_ + used_, buffer_ + blockSize, 0);
            compressBuffer();
        }
        std::fill(buffer_ + used_, buffer_ + blockSize - 8, 0);
        for (int i = 0; i < 8; ++i)
            buffer_[blockSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
        compressBuffer();
        return state_;
    }

  private:
    void compressBuffer() {
        std::uint32_t words[16];
        for (int i = 0; i < 16; ++i)
            words[i] = loadBigEndian(buffer_ + 4 * i);
        compressPortable(state_, words);
        OPENSSL_cleanse(words, sizeof words);
        used_ = 0;
    }

    State state_;
    std::uint64_t length_;
    unsigned char buffer_[blockSize] = {};
    std::size_t used_ = 0;
};

std::string bytesOf(const State& digest) {
    std::string out(digestSize, '\0');
    for (int i = 0; i < 8; ++i)
        storeBigEndian(digest[i], reinterpret_cast<unsigned char*>(out.data()) + 4 * i);
    return out;
}

// The HMAC states after the key block XOR ipad and XOR opad.
struct KeyedStates {
    State inner;
    State outer;
    ~KeyedStates() { OPENSSL_cleanse(this, sizeof *this); }
};

void keyStates(std::string_view password, KeyedStates& keyed) {
    std::string hashedKey;
    if (password.size() > blockSize) {
        Hasher hasher;
        hasher.update(password);
        hashedKey = bytesOf(hasher.finish());
        password = hashedKey;
    }
    unsigned char pad[blockSize] = {};
    std::memcpy(pad, password.data(), password.size());
    const std::pair<unsigned char, State*> pads[] = {{0x36, &keyed.inner}, {0x5c, &keyed.outer}};
    for (auto [mask, target] : pads) {
        std::uint32_t words[16];
        for (int i = 0; i < 16; ++i)
            words[i] = loadBigEndian(pad + 4 * i) ^ (0x01010101u * mask);
        *target = initialState;
        compressPortable(*target, words);
        OPENSSL_cleanse(words, sizeof words);
    }
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(hashedKey.data(), hashedKey.size());
}

// Rounds 2 … iterations of one output block: `u` holds U1 on entry and the
// XOR of U1 … Un on return.
void roundsPortable(const KeyedStates& keyed, State& u, std::uint32_t iterations) {
    std::uint32_t block[16] = {};
    std::copy(u.begin(), u.end(), block);
    block[8] = paddingWord;
    block[15] = roundMessageBits;
    State sum = u;
    for (std::uint32_t i = 1; i < iterations; ++i) {
        State h = keyed.inner;
        compressPortable(h, block);
        std::copy(h.begin(), h.end(), block);
        h = keyed.outer;
        compressPortable(h, block);
        std::copy(h.begin(), h.end(), block);
        for (int j = 0; j < 8; ++j)
            sum[j] ^= h[j];
    }
    u = sum;
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(sum.data(), sizeof sum);
}

std::uint32_t chainPortable(std::uint64_t count) {
    std::uint32_t block[16] = {};
    block[8] = paddingWord;
    block[15] = roundMessageBits;
    for (std::uint64_t i = 0; i < count; ++i) {
        State h = initialState;
        compressPortable(h, block);
        std::copy(h.begin(), h.end(), block);
    }
    return block[0];
}

#ifdef PALISOR_SHA_NI

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The SHA instructions keep the state as two vectors, ABEF and CDGH (high
// lane first); message vectors hold four words, W0 in the lowest lane.
struct NiState {
    __m128i abef;
    __m128i cdgh;
};

SHA_TARGET inline NiState toNi(const State& h) {
    __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h.data()));
    __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h.data() + 4));
    __m128i badc = _mm_shuffle_epi32(abcd, 0xB1);
    __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1B);
    return {_mm_alignr_epi8(badc, hgfe, 8), _mm_blend_epi16(hgfe, badc, 0xF0)};
}

// Picks two lanes of each vector: one shuffle instead of two on the path from
// one compression's result to the next one's message.
template <int lanes>
SHA_TARGET inline __m128i pickLanes(__m128i low, __m128i high) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), lanes));
}

// The digest of a state as the message words A B C D and E F G H.
SHA_TARGET inline void toWords(const NiState& s, __m128i& abcd, __m128i& efgh) {
    abcd = pickLanes<0xBB>(s.abef, s.cdgh);
    efgh = pickLanes<0x11>(s.abef, s.cdgh);
}

SHA_TARGET inline __m128i roundConstant(int group) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(roundConstants + 4 * group));
}

// The second half of a round block never changes: the padding word, zeros and
// the bit length. Its message words, their sums with the round constants and
// its first schedule step are computed once.
struct NiTail {
    __m128i w2, w3;          // message words 8-11 and 12-15
    __m128i k2, k3;          // the same plus their round constants
    __m128i k2High, k3High;  // their upper halves, for the second rounds
    __m128i w2w3Sigma;       // sha256msg1(w2, w3)
};

SHA_TARGET inline NiTail roundTail() {
    NiTail tail;
    tail.w2 = _mm_set_epi32(0, 0, 0, int(paddingWord));
    tail.w3 = _mm_set_epi32(int(roundMessageBits), 0, 0, 0);
    tail.k2 = _mm_add_epi32(tail.w2, roundConstant(2));
    tail.k3 = _mm_add_epi32(tail.w3, roundConstant(3));
    tail.k2High = _mm_shuffle_epi32(tail.k2, 0x0E);
    tail.k3High = _mm_shuffle_epi32(tail.k3, 0x0E);
    tail.w2w3Sigma = _mm_sha256msg1_epu32(tail.w2, tail.w3);
    return tail;
}

// One compression of a round block whose first half is the digest m0, m1.
// The message schedule is interleaved with the rounds in program order:
// it depends on the previous compression's result, and the processor starts
// the oldest ready work first, so the rounds are not held up behind it.
SHA_TARGET inline void compressNi(NiState& s, __m128i m0, __m128i m1, const NiTail& tail) {
    const NiState start = s;
    __m128i w[16] = {m0, m1, tail.w2, tail.w3};
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) {
        if (j >= 4) {
            __m128i t = j == 6 ? tail.w2w3Sigma : _mm_sha256msg1_epu32(w[j - 4], w[j - 3]);
            t = _mm_add_epi32(t, _mm_alignr_epi8(w[j - 1], w[j - 2], 4));
            w[j] = _mm_sha256msg2_epu32(t, w[j - 1]);
        }
        __m128i t, high;
        if (j == 2) {
            t = tail.k2, high = tail.k2High;
        } else if (j == 3) {
            t = tail.k3, high = tail.k3High;
        } else {
            t = _mm_add_epi32(w[j], roundConstant(j));
            high = _mm_shuffle_epi32(t, 0x0E);
        }
        s.cdgh = _mm_sha256rnds2_epu32(s.cdgh, s.abef, t);
        s.abef = _mm_sha256rnds2_epu32(s.abef, s.cdgh, high);
    }
    s.abef = _mm_add_epi32(s.abef, start.abef);
    s.cdgh = _mm_add_epi32(s.cdgh, start.cdgh);
}

SHA_TARGET void roundsNi(const KeyedStates& keyed, State& u, std::uint32_t iterations) {
    const NiState inner = toNi(keyed.inner), outer = toNi(keyed.outer);
    const NiTail tail = roundTail();
    __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u.data()));
    __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u.data() + 4));
    __m128i sum0 = m0, sum1 = m1;
    for (std::uint32_t i = 1; i < iterations; ++i) {
        NiState s = inner;
        compressNi(s, m0, m1, tail);
        toWords(s, m0, m1);
        s = outer;
        compressNi(s, m0, m1, tail);
        toWords(s, m0, m1);
        sum0 = _mm_xor_si128(sum0, m0);
        sum1 = _mm_xor_si128(sum1, m1);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u.data()), sum0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u.data() + 4), sum1);
}

SHA_TARGET std::uint32_t chainNi(std::uint64_t count) {
    const NiState start = toNi(initialState);
    const NiTail tail = roundTail();
    __m128i m0 = _mm_setzero_si128(), m1 = _mm_setzero_si128();
    for (std::uint64_t i = 0; i < count; ++i) {
        NiState s = start;
        compressNi(s, m0, m1, tail);
        toWords(s, m0, m1);
    }
    return std::uint32_t(_mm_cvtsi128_si32(m0));
}

bool detectShaExtensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_SHA) != 0;
}

bool useShaExtensions(Kernel kernel) {
    return kernel == Kernel::best && hasShaExtensions();
}

#endif

}  // namespace

bool hasShaExtensions() {
#ifdef PALISOR_SHA_NI
    static const bool available = detectShaExtensions();
    return available;
#else
    return false;
#endif
}

std::string deriveSha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                         std::size_t length, Kernel kernel) {
    if (iterations == 0) throw std::invalid_argument("PBKDF2 needs at least one iteration");
    if ((length + digestSize - 1) / digestSize > 0xFFFFFFFFu)
        throw std::invalid_argument("PBKDF2 output too long");
    auto rounds = roundsPortable;
#ifdef PALISOR_SHA_NI
    if (useShaExtensions(kernel)) rounds = roundsNi;
#else
    (void)kernel;
#endif
    KeyedStates keyed;
    keyStates(password, keyed);
    std::string out(length, '\0');
    for (std::size_t offset = 0, index = 1; offset < length; offset += digestSize, ++index) {
        unsigned char counter[4];
        storeBigEndian(std::uint32_t(index), counter);
        Hasher inner(keyed.inner, blockSize);
        inner.update(salt);
        inner.update(std::string_view(reinterpret_cast<const char*>(counter), 4));
        std::string innerDigest = bytesOf(inner.finish());
        Hasher outer(keyed.outer, blockSize);
        outer.update(innerDigest);
        State u = outer.finish();
        OPENSSL_cleanse(innerDigest.data(), innerDigest.size());

        rounds(keyed, u, iterations);
        std::string block = bytesOf(u);
        std::memcpy(out.data() + offset, block.data(), std::min(digestSize, length - offset));
        OPENSSL_cleanse(block.data(), block.size());
        OPENSSL_cleanse(u.data(), sizeof u);
    }
    return out;
}

std::uint32_t chainedCompressions(std::uint64_t count, Kernel kernel) {
#ifdef PALISOR_SHA_NI
    if (useShaExtensions(kernel)) return chainNi(count);
#else
    (void)kernel;
#endif
    return chainPortable(count);
}

}  // namespace Pbkdf2
