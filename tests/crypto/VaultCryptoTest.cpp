#include "core/crypto/VaultCrypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "core/common/AsciiText.h"
#include "core/crypto/VaultError.h"
#include "tests/crypto/HexText.h"

namespace {

using vaulttest::toHex;
using vaulttest::unhex;

VaultError::Kind kindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const VaultError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no VaultError thrown";
    return VaultError::Kind::crypto;
}

const std::string key32 = unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");

// Bytes of every value, `size` of them.
std::string everyByte(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xFF);
    return bytes;
}

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The crypto library's own base-64 (padded, no line breaks).
std::string libraryBase64(const std::string& bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytesOf(bytes),
                                 int(bytes.size()));
    out.resize(std::size_t(length));
    return out;
}

// AES-256-GCM of `text` under `nonce` in one call, ciphertext then tag.
std::string libraryGcm(const std::string& text, const std::string& key, const std::string& nonce,
                       const std::string& aad) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(text.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int length = 0;
    bool ok =
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) &&
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, bytesOf(key), bytesOf(nonce)) &&
        EVP_EncryptUpdate(ctx, nullptr, &length, bytesOf(aad), int(aad.size())) &&
        (text.empty() || EVP_EncryptUpdate(ctx, o, &length, bytesOf(text), int(text.size()))) &&
        EVP_EncryptFinal_ex(ctx, o + text.size(), &length) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, o + text.size());
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok);
    return out;
}

}  // namespace

TEST(Base32, EncodesRfc4648VectorsWithoutPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "MY"},
        {"fo", "MZXQ"},
        {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"},
        {"fooba", "MZXW6YTB"},
        {"foobar", "MZXW6YTBOI"},
        {"\xFF", "74"},
        {"hello", "NBSWY3DP"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(VaultCrypto::base32Encode(bytes), text) << bytes;
        EXPECT_EQ(VaultCrypto::base32Decode(text), bytes) << text;
    }
    EXPECT_EQ(VaultCrypto::base32Encode(std::string(20, '\0')).size(), 32u);
}

TEST(Base32, DecodingSkipsForeignCharactersAndDropsLeftoverBits) {
    EXPECT_EQ(VaultCrypto::base32Decode("nbsw-y3dp"), "hello");
    EXPECT_EQ(VaultCrypto::base32Decode("MZXW6YQ="), "foob");
    EXPECT_EQ(VaultCrypto::base32Decode(" m z x w 6 "), "foo");
    EXPECT_EQ(VaultCrypto::base32Decode("===="), "");
    EXPECT_EQ(VaultCrypto::base32Decode("1"), "");
    EXPECT_EQ(VaultCrypto::base32Decode("0189"), "");
    EXPECT_EQ(VaultCrypto::base32Decode("M"), "");  // 5 bits make no byte
}

TEST(Base64, RoundTripsRfc4648VectorsAndRefusesMalformedText) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(VaultCrypto::base64Encode(bytes), text);
        EXPECT_EQ(VaultCrypto::base64Decode(text), bytes);
    }
    for (const char* bad :
         {"Zg", "Zg=", "Zm9v\n", "Zm 9", "Z===", "=Zg=", "Zm9v-_8=", "Zg==Zg==", "é="})
        EXPECT_FALSE(VaultCrypto::base64Decode(bad).has_value()) << bad;
}

TEST(Base64, MatchesTheCryptoLibraryForEveryLengthAndByte) {
    for (std::size_t size = 0; size < 800; size += size < 40 ? 1 : 37) {
        std::string bytes = everyByte(size);
        std::string text = VaultCrypto::base64Encode(bytes);
        ASSERT_EQ(text, libraryBase64(bytes)) << size;
        ASSERT_EQ(VaultCrypto::base64Decode(text), bytes) << size;
    }
}

TEST(SecretKey, NewKeyHasItsShapeAndParsesBackToItsBytes) {
    std::string key = VaultCrypto::newSecretKey();
    ASSERT_EQ(key.size(), 42u);
    EXPECT_TRUE(key.starts_with("PS-"));
    for (std::size_t i = 0; i < key.size(); ++i) {
        bool dash = i == 2 || (i > 2 && (i - 2) % 5 == 0);
        EXPECT_EQ(key[i] == '-', dash) << key << " at " << i;
    }
    std::string bytes = VaultCrypto::secretKeyBytes(key);
    EXPECT_EQ(bytes.size(), 20u);
    EXPECT_EQ("PS-" + VaultCrypto::base32Encode(bytes).substr(0, 4), key.substr(0, 7));
    EXPECT_NE(VaultCrypto::newSecretKey(), key);
}

TEST(SecretKey, AcceptsAnyCaseGroupingAndPrefixButRefusesWrongLengths) {
    // 20 bytes 00 01 … 13 in base-32, first group not starting with P or S
    std::string bytes;
    for (int i = 0; i < 20; ++i)
        bytes += char(i);
    std::string plain = VaultCrypto::base32Encode(bytes);
    ASSERT_EQ(plain.substr(0, 4), "AAAQ");
    std::string grouped = "PS-" + plain.substr(0, 4);
    for (std::size_t i = 4; i < 32; i += 4)
        grouped += "-" + plain.substr(i, 4);

    std::string lower = AsciiText::lower(grouped);
    std::string spaced = plain.substr(0, 4);
    for (std::size_t i = 4; i < 32; i += 4)
        spaced += " " + plain.substr(i, 4);
    for (const std::string& typed : {grouped, lower, plain, spaced, "\n  " + grouped + "\t\n",
                                     "ps" + plain.substr(0, 4) + "-" + plain})
        EXPECT_EQ(VaultCrypto::secretKeyBytes(typed), bytes) << typed;

    const std::string refused[] = {
        grouped.substr(0, 37),  // one group missing
        grouped + "-AAAA",      // one group too many
        "",                     // nothing
        "PS" + plain,           // no dash: the whole text is taken for the prefix
    };
    for (const std::string& typed : refused)
        EXPECT_EQ(kindOf([&] { VaultCrypto::secretKeyBytes(typed); }),
                  VaultError::Kind::badSecretKey)
            << typed;

    // A prefix-less key whose first group begins with PS loses that group.
    std::string ps = VaultCrypto::base32Decode("PSAA" + plain.substr(4));
    ASSERT_EQ(ps.size(), 20u);
    std::string psGrouped = "PSAA";
    for (std::size_t i = 4; i < 32; i += 4)
        psGrouped += "-" + plain.substr(i, 4);
    EXPECT_EQ(kindOf([&] { VaultCrypto::secretKeyBytes(psGrouped); }),
              VaultError::Kind::badSecretKey);
    EXPECT_EQ(VaultCrypto::secretKeyBytes("PS-" + psGrouped), ps);
    EXPECT_EQ(VaultError::badSecretKey().what(),
              std::string("That Secret Key is not valid. It looks like "
                          "PS-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX."));
}

TEST(VaultCryptoPbkdf2, MatchesPublishedHmacSha256Vectors) {
    struct Case {
        const char* password;
        const char* salt;
        std::int64_t iterations;
        const char* hex;
    };
    const Case cases[] = {
        {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {"password", "salt", 4096,
         "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
        {"passwd", "salt", 1, "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toHex(VaultCrypto::pbkdf2(c.password, c.salt, c.iterations)), c.hex);
}

TEST(VaultCryptoPbkdf2, NormalisesThePasswordToNfkcAndAllowsEmptyOnes) {
    // "ﬁ" (U+FB01) and "e" + U+0301 normalise to "fi" and "é" (U+00E9)
    EXPECT_EQ(VaultCrypto::pbkdf2("\xEF\xAC\x81", "salt", 3), VaultCrypto::pbkdf2("fi", "salt", 3));
    EXPECT_EQ(VaultCrypto::pbkdf2("caf"
                                  "e\xCC\x81",
                                  "salt", 3),
              VaultCrypto::pbkdf2("caf\xC3\xA9", "salt", 3));
    EXPECT_EQ(VaultCrypto::pbkdf2("", "salt", 1).size(), 32u);
    EXPECT_EQ(VaultCrypto::pbkdf2("x", "", 1).size(), 32u);
}

TEST(VaultCryptoPbkdf2, RefusesIterationCountsOutsideTheUnsigned32BitRange) {
    for (std::int64_t count : {std::int64_t(0), std::int64_t(-1), std::int64_t(4294967296LL)})
        EXPECT_EQ(kindOf([&] { VaultCrypto::pbkdf2("p", "s", count); }), VaultError::Kind::crypto)
            << count;
}

TEST(Hkdf, MatchesRfc5869Sha256Vectors) {
    std::string ikm(22, '\x0b');
    EXPECT_EQ(
        toHex(VaultCrypto::hkdfSha256(ikm, unhex("000102030405060708090a0b0c"),
                                      unhex("f0f1f2f3f4f5f6f7f8f9"), 42)),
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_EQ(
        toHex(VaultCrypto::hkdfSha256(ikm, "", "", 42)),
        "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(DeriveKEK, IsPbkdf2ThenHkdfBoundToTheVaultId) {
    std::string secretKey = VaultCrypto::newSecretKey();
    KDFParams kdf{"pbkdf2-sha256", 10,
                  VaultCrypto::base64Encode("0123456789abcdef0123456789abcdef")};
    std::string vaultId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    std::string kek = VaultCrypto::deriveKEK("pw", secretKey, kdf, vaultId);
    std::string material = VaultCrypto::pbkdf2("pw", "0123456789abcdef0123456789abcdef", 10) +
                           VaultCrypto::secretKeyBytes(secretKey);
    EXPECT_EQ(kek, VaultCrypto::hkdfSha256(material, vaultId, "palisor kek v1", 32));
    // the id text is used verbatim: another casing is another key
    std::string upperId = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_NE(VaultCrypto::deriveKEK("pw", secretKey, kdf, upperId), kek);
    EXPECT_NE(VaultCrypto::deriveKEK("pw", VaultCrypto::newSecretKey(), kdf, vaultId), kek);
    EXPECT_NE(VaultCrypto::deriveKEK("pW", secretKey, kdf, vaultId), kek);
}

TEST(DeriveKEK, ReportsABadSaltFirstAndABadSecretKeyAfterStretching) {
    KDFParams badSalt{"pbkdf2-sha256", 1, "not base-64!"};
    try {
        VaultCrypto::deriveKEK("pw", "nonsense", badSalt, "id");
        FAIL();
    } catch (const VaultError& error) {
        EXPECT_EQ(error.kind(), VaultError::Kind::badFormat);
        EXPECT_STREQ(error.what(), "This is not a Palisor vault (salt).");
    }
    KDFParams badCount{"pbkdf2-sha256", 0, "c2FsdA=="};
    EXPECT_EQ(kindOf([&] { VaultCrypto::deriveKEK("pw", "nonsense", badCount, "id"); }),
              VaultError::Kind::crypto);
    KDFParams good{"pbkdf2-sha256", 1, "c2FsdA=="};
    EXPECT_EQ(kindOf([&] { VaultCrypto::deriveKEK("pw", "PS-AAAA", good, "id"); }),
              VaultError::Kind::badSecretKey);
}

TEST(AesGcm, OpensNistVectors) {
    struct Case {
        std::string key, iv, aad, plaintext, sealed;
    };
    const Case cases[] = {
        {std::string(32, '\0'), std::string(12, '\0'), "", "",
         unhex("530f8afbc74536b9a963b4f1c4cb738b")},
        {std::string(32, '\0'), std::string(12, '\0'), "", std::string(16, '\0'),
         unhex("cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919")},
        {key32, unhex("cafebabefacedbaddecaf888"),
         unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
         unhex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fc"
               "f0e2449a6b525b16aedf5aa"
               "0de657ba637b39"),
         unhex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b"
               "08b1056828838c5f61e6393"
               "ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b")},
    };
    for (const Case& c : cases) {
        SealedBoxData box{VaultCrypto::base64Encode(c.iv), VaultCrypto::base64Encode(c.sealed)};
        EXPECT_EQ(VaultCrypto::open(box, c.key, c.aad), c.plaintext);
    }
}

TEST(AesGcm, SealsWithFreshNoncesAndRoundTrips) {
    std::string text = "secret payload";
    SealedBoxData a = VaultCrypto::seal(text, key32, "vault-id");
    SealedBoxData b = VaultCrypto::seal(text, key32, "vault-id");
    EXPECT_EQ(a.iv.size(), 16u);
    EXPECT_EQ(VaultCrypto::base64Decode(a.ct)->size(), text.size() + 16);
    EXPECT_NE(a.iv, b.iv);
    EXPECT_EQ(VaultCrypto::open(a, key32, "vault-id"), text);
    EXPECT_EQ(VaultCrypto::open(VaultCrypto::seal("", key32, ""), key32, ""), "");
}

TEST(AesGcm, SealsLargeTextsAsOneCallOfTheCryptoLibraryWould) {
    // Sizes around the pieces a long text is sealed in.
    for (std::size_t size : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(49151),
                             std::size_t(49152), std::size_t(49153), std::size_t(49154),
                             std::size_t(3 * 49152 + 7), std::size_t(1000000)}) {
        std::string text = everyByte(size);
        SealedBoxData box = VaultCrypto::seal(text, key32, "vault-id");
        std::string nonce = *VaultCrypto::base64Decode(box.iv);
        ASSERT_EQ(box.ct, libraryBase64(libraryGcm(text, key32, nonce, "vault-id"))) << size;
        ASSERT_EQ(VaultCrypto::open(box, key32, "vault-id"), text) << size;
    }
}

TEST(AesGcm, AnyTamperingFailsAsAWrongPassword) {
    SealedBoxData box = VaultCrypto::seal("secret payload", key32, "vault-id");
    auto flipped = [](const std::string& base64, std::size_t index) {
        std::string bytes = *VaultCrypto::base64Decode(base64);
        bytes[index] = char(bytes[index] ^ 1);
        return VaultCrypto::base64Encode(bytes);
    };
    std::size_t tagStart = VaultCrypto::base64Decode(box.ct)->size() - 16;
    std::string otherKey = key32;
    otherKey[0] = char(otherKey[0] ^ 1);
    const std::tuple<const char*, SealedBoxData, std::string, std::string> cases[] = {
        {"iv", {flipped(box.iv, 0), box.ct}, key32, "vault-id"},
        {"ct", {box.iv, flipped(box.ct, 0)}, key32, "vault-id"},
        {"tag", {box.iv, flipped(box.ct, tagStart)}, key32, "vault-id"},
        {"aad", box, key32, "vault-iD"},
        {"key", box, otherKey, "vault-id"},
    };
    for (const auto& [what, tampered, key, aad] : cases)
        EXPECT_EQ(kindOf([&] { VaultCrypto::open(tampered, key, aad); }),
                  VaultError::Kind::wrongPassword)
            << what;
}

TEST(AesGcm, MalformedBlobsAreFormatErrors) {
    SealedBoxData box = VaultCrypto::seal("x", key32, "");
    const SealedBoxData cases[] = {
        {"***", box.ct},
        {box.iv, "not base-64"},
        {box.iv, VaultCrypto::base64Encode(std::string(15, 'x'))},
    };
    // A large blob damaged far into its text (after whole pieces were
    // decrypted), and a damaged one under a key of the wrong size: the blob
    // is reported.
    SealedBoxData large = VaultCrypto::seal(everyByte(200000), key32, "");
    large.ct[150000] = '*';
    SealedBoxData small = box;
    small.ct[0] = '*';
    for (const auto& [bad, key] : {std::pair{large, key32}, std::pair{large, std::string("short")},
                                   std::pair{small, std::string("short")}})
        EXPECT_EQ(kindOf([&] { VaultCrypto::open(bad, key, ""); }), VaultError::Kind::badFormat);
    for (const SealedBoxData& bad : cases) {
        try {
            VaultCrypto::open(bad, key32, "");
            ADD_FAILURE() << bad.iv << " " << bad.ct;
        } catch (const VaultError& error) {
            EXPECT_EQ(error.kind(), VaultError::Kind::badFormat);
            EXPECT_STREQ(error.what(), "This is not a Palisor vault (ciphertext).");
        }
    }
    // 16 bytes are a bare tag: only verification decides
    SealedBoxData empty{box.iv, VaultCrypto::base64Encode(std::string(16, 'x'))};
    EXPECT_EQ(kindOf([&] { VaultCrypto::open(empty, key32, ""); }),
              VaultError::Kind::wrongPassword);
}

TEST(Digests, MatchFips180VectorsInTheirCases) {
    EXPECT_EQ(VaultCrypto::sha1Hex(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
    EXPECT_EQ(VaultCrypto::sha1Hex("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(VaultCrypto::sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(VaultCrypto::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(VaultCrypto::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(RandomToken, IsUnpaddedBase64Url) {
    for (int i = 0; i < 50; ++i) {
        std::string token = VaultCrypto::randomToken();
        ASSERT_EQ(token.size(), 43u);
        EXPECT_EQ(token.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << token;
    }
    EXPECT_NE(VaultCrypto::randomToken(), VaultCrypto::randomToken());
}

TEST(ConstantTimeEqual, ComparesBytesAndLengths) {
    EXPECT_TRUE(VaultCrypto::constantTimeEqual("", ""));
    EXPECT_TRUE(VaultCrypto::constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(VaultCrypto::constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(VaultCrypto::constantTimeEqual("abc", "abcd"));
    EXPECT_FALSE(VaultCrypto::constantTimeEqual("", "a"));
}
