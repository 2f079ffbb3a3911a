/*
 * Checks PBKDF2-HMAC-SHA256 from Pbkdf2::deriveSha256 against fixed expected outputs and against
 * OpenSSL's PKCS5_PBKDF2_HMAC. Every comparison runs on both the best and the portable kernel, so
 * the two must give identical bytes. Further tests check that both kernels give the same chain of
 * compressions for a given count, and that a count of zero iterations throws
 * std::invalid_argument.
 */
#include "core/crypto/Pbkdf2.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <stdexcept>

#include "tests/crypto/HexText.h"

#include "tests/crypto/HexText.h"

namespace {

using Pbkdf2::Kernel;
using vaulttest::toHex;

// Reference derivation through OpenSSL with SHA-256. Every size is cast to int, so inputs here
// must stay within int's range.
std::string openSslPbkdf2(std::string_view password, std::string_view salt,
                          std::uint32_t iterations, std::size_t length) {
    std::string out(length, '\0');
    int ok = PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.data()),
                               int(salt.size()), int(iterations), EVP_sha256(), int(length),
                               reinterpret_cast<unsigned char*>(out.data()));
    // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function returning
    // void. On failure the zero-filled buffer is still returned and the caller's comparison fails
    // too.
    EXPECT_EQ(ok, 1);
    return out;
}

// Both kernels are listed so that each test can loop over them.
const Kernel kernels[] = {Kernel::best, Kernel::portable};

}  // namespace

TEST(Pbkdf2, MatchesPublishedVectorsOnEveryKernel) {
    using namespace std::string_literals;
    struct Vector {
        std::string password, salt;
        std::uint32_t iterations;
        std::size_t length;
        const char* hex;
    };
    const Vector vectors[] = {
        {"password", "salt", 1, 32,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, 32,
         "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096, 32,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
        {"pass\0word"s, "sa\0lt"s, 4096, 16, "89b69d0516f829893c696226650a8687"},
        // RFC 7914, section 11: two output blocks.
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
         "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    };
    // A failing vector is reported with its password, its iteration count and the kernel as an
    // integer.
    for (Kernel kernel : kernels) {
        for (const Vector& v : vectors) {
            EXPECT_EQ(
                toHex(Pbkdf2::deriveSha256(v.password, v.salt, v.iterations, v.length, kernel)),
                v.hex)
                << v.password << " / " << v.iterations << " / kernel " << int(kernel);
        }
    }
}

TEST(Pbkdf2, AgreesWithOpenSslOnRandomInputs) {
    // Lengths cross the places where the hashing changes shape: passwords
    // longer than a block are hashed first, salts near 55 bytes push the
    // first round's padding into a second block, outputs span several blocks.
    std::mt19937 random(20240611);
    // Takes the low 8 bits of each draw, so any byte value, including zero, can appear.
    auto bytes = [&](std::size_t count) {
        std::string out(count, '\0');
        for (char& c : out)
            c = char(random() & 0xFF);
        return out;
    };
    for (int trial = 0; trial < 200; ++trial) {
        // Draws lengths of 0 to 149 for the password, 0 to 129 for the salt and 1 to 100 for the
        // output, with 1 to 40 iterations. Empty passwords and salts are therefore included.
        std::string password = bytes(random() % 150);
        std::string salt = bytes(random() % 130);
        std::uint32_t iterations = 1 + random() % 40;
        std::size_t length = 1 + random() % 100;
        std::string expected = openSslPbkdf2(password, salt, iterations, length);
        for (Kernel kernel : kernels)
            ASSERT_EQ(toHex(Pbkdf2::deriveSha256(password, salt, iterations, length, kernel)),
                      toHex(expected))
                << "trial " << trial << " kernel " << int(kernel);
    }
}

// The three-argument call is compared with a 32-byte OpenSSL output, so without an explicit length
// it must give 32 bytes.
TEST(Pbkdf2, AgreesWithOpenSslAtAModerateCount) {
    std::string salt(32, '\x5a');
    EXPECT_EQ(Pbkdf2::deriveSha256("correct horse battery staple", salt, 100000),
              openSslPbkdf2("correct horse battery staple", salt, 100000, 32));
}

TEST(Pbkdf2, KernelsComputeTheSameCompressionChain) {
    // The count of 0 makes an empty chain, which must also agree between the kernels.
    for (std::uint64_t count : {0u, 1u, 2u, 1001u})
        EXPECT_EQ(Pbkdf2::chainedCompressions(count, Kernel::best),
                  Pbkdf2::chainedCompressions(count, Kernel::portable))
            << count;
}

TEST(Pbkdf2, RefusesZeroIterations) {
    EXPECT_THROW(Pbkdf2::deriveSha256("password", "salt", 0), std::invalid_argument);
}
