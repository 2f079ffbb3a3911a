#include "core/crypto/VaultCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <memory>

#include "core/common/SecureRandom.h"
#include "core/common/Unicode.h"
#include "core/crypto/Pbkdf2.h"
#include "core/crypto/VaultError.h"

namespace VaultCrypto {

namespace {

constexpr char base32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte in an alphabet (its index), -1 for bytes outside it.
constexpr std::array<signed char, 256> valuesOf(std::string_view alphabet) {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr auto base32Values = valuesOf(base32Alphabet);
constexpr auto base64Values = valuesOf(base64Alphabet);

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Upper-casing as the Secret Key rules mean it: full Unicode casing, with a
// fast path for the ASCII text that keys nearly always are.
std::string upperCased(std::string_view text) {
    if (!isAscii(text)) return Unicode::upper(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using KdfContext = std::unique_ptr<EVP_KDF_CTX, KdfDeleter>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// A fresh HKDF context; the fetched algorithm lives for the whole process,
// since fetching is not free.
KdfContext hkdfContext() {
    static const std::unique_ptr<EVP_KDF, KdfDeleter> hkdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!hkdf) throw VaultError::crypto("The key derivation HKDF is unavailable.");
    KdfContext ctx(EVP_KDF_CTX_new(hkdf.get()));
    if (!ctx) throw VaultError::crypto("Key derivation failed (-1).");
    return ctx;
}

OSSL_PARAM octets(const char* key, std::string_view bytes) {
    // OpenSSL only reads these; the cast drops the const its C API lacks.
    return OSSL_PARAM_construct_octet_string(key, const_cast<char*>(bytes.data()), bytes.size());
}

[[noreturn]] void cipherFailed(const char* what) {
    throw VaultError::crypto(std::string("AES-GCM failed: ") + what + ".");
}

const EVP_CIPHER* aes256gcm() {
    static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher) cipherFailed("the cipher is unavailable");
    return cipher;
}

void requireKey(std::string_view key) {
    if (key.size() != keySize) cipherFailed("the key is not 256 bits");
}

int checkedLength(std::size_t size) {
    if (size > std::size_t(INT32_MAX)) cipherFailed("the data is too large");
    return int(size);
}

std::string hex(const unsigned char* bytes, std::size_t count, const char* digits) {
    std::string out(count * 2, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

std::string digestHex(const char* name, std::string_view text, const char* digits) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), out, &length, EVP_get_digestbyname(name), nullptr))
        throw VaultError::crypto(std::string("The digest ") + name + " failed.");
    return hex(out, length, digits);
}

}  // namespace

void checkIterations(std::int64_t iterations) {
    if (iterations < minIterations || iterations > maxIterations)
        throw VaultError::crypto("The iteration count must be between 1 and 4294967295, not " +
                                 std::to_string(iterations) + ".");
}

std::string randomBytes(std::size_t count) {
    return SecureRandom::bytes(count);
}

std::string base32Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            out += base32Alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) out += base32Alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

std::string base32Decode(std::string_view text) {
    std::string upper = upperCased(text);
    std::string out;
    out.reserve(upper.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char c : upper) {
        int value = base32Values[c];
        if (value < 0) continue;
        buffer = (buffer << 5) | std::uint32_t(value);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    const unsigned char* in = bytesOf(bytes);
    std::size_t n = bytes.size();
    std::string out((n + 2) / 3 * 4, '=');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v =
            (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *o++ = base64Alphabet[v >> 18];
        *o++ = base64Alphabet[(v >> 12) & 63];
        *o++ = base64Alphabet[(v >> 6) & 63];
        *o++ = base64Alphabet[v & 63];
    }
    if (i < n) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (i + 1 < n) v |= std::uint32_t(in[i + 1]) << 8;
        *o++ = base64Alphabet[v >> 18];
        *o++ = base64Alphabet[(v >> 12) & 63];
        if (i + 1 < n) *o++ = base64Alphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string out(text.size() / 4 * 3 - padding, '\0');
    const unsigned char* in = bytesOf(text);
    char* o = out.data();
    std::size_t full = text.size() - (padding ? 4 : 0);
    for (std::size_t i = 0; i < full; i += 4) {
        int a = base64Values[in[i]], b = base64Values[in[i + 1]], c = base64Values[in[i + 2]],
            d = base64Values[in[i + 3]];
        if ((a | b | c | d) < 0) return std::nullopt;
        std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                          (std::uint32_t(c) << 6) | std::uint32_t(d);
        *o++ = char(v >> 16);
        *o++ = char((v >> 8) & 0xFF);
        *o++ = char(v & 0xFF);
    }
    if (padding) {
        int a = base64Values[in[full]], b = base64Values[in[full + 1]];
        int c = padding == 1 ? base64Values[in[full + 2]] : 0;
        if ((a | b | c) < 0) return std::nullopt;
        std::uint32_t v =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        *o++ = char(v >> 16);
        if (padding == 1) *o++ = char((v >> 8) & 0xFF);
    }
    return out;
}

std::string newSecretKey() {
    std::string encoded = base32Encode(randomBytes(secretKeySize));
    std::string key = "PS";
    for (std::size_t i = 0; i < encoded.size(); i += 4) {
        key += '-';
        key.append(encoded, i, 4);
    }
    return key;
}

std::string secretKeyBytes(std::string_view text) {
    std::string key = upperCased(Unicode::trim(text));
    std::string_view rest = key;
    // Anything that starts like the prefix is taken for it, up to the first
    // dash; a prefix-less key whose first group begins with PS is misread.
    if (rest.starts_with("PS")) {
        auto dash = rest.find('-');
        rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
    }
    std::string bytes = base32Decode(rest);
    if (bytes.size() != secretKeySize) throw VaultError::badSecretKey();
    return bytes;
}

std::string pbkdf2(std::string_view password, std::string_view salt, std::int64_t iterations) {
    checkIterations(iterations);
    std::string normalized = Unicode::nfkc(password);
    // Our own PBKDF2: it hashes the password into the HMAC states once and
    // runs each round as two bare compressions, several times faster than
    // OpenSSL's generic loop at vault iteration counts.
    std::string out = Pbkdf2::deriveSha256(normalized, salt, std::uint32_t(iterations), keySize);
    OPENSSL_cleanse(normalized.data(), normalized.size());
    return out;
}

std::string hkdfSha256(std::string_view keyMaterial, std::string_view salt, std::string_view info,
                       std::size_t length) {
    KdfContext ctx = hkdfContext();
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_KEY, keyMaterial),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    std::string out(length, '\0');
    int status =
        EVP_KDF_derive(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), out.size(), params);
    if (status != 1)
        throw VaultError::crypto("Key derivation failed (" + std::to_string(status) + ").");
    return out;
}

std::string deriveKEK(std::string_view password, std::string_view secretKey, const KDFParams& kdf,
                      std::string_view vaultId) {
    std::optional<std::string> salt = base64Decode(kdf.salt);
    if (!salt) throw VaultError::badFormat("salt");
    std::string material = pbkdf2(password, *salt, kdf.iterations);
    material += secretKeyBytes(secretKey);
    std::string kek = hkdfSha256(material, vaultId, "palisor kek v1", keySize);
    OPENSSL_cleanse(material.data(), material.size());
    return kek;
}

SealedBoxData seal(std::string_view plaintext, std::string_view key, std::string_view aad) {
    requireKey(key);
    std::string nonce = randomBytes(nonceSize);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !EVP_EncryptInit_ex2(ctx.get(), aes256gcm(), bytesOf(key), bytesOf(nonce), nullptr))
        cipherFailed("could not start encrypting");
    // ciphertext and tag are written into one buffer, as the blob stores them
    std::string sealed(plaintext.size() + tagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    int length = 0;
    if (!aad.empty() &&
        !EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), checkedLength(aad.size())))
        cipherFailed("could not add the associated data");
    if (!plaintext.empty() && !EVP_EncryptUpdate(ctx.get(), out, &length, bytesOf(plaintext),
                                                 checkedLength(plaintext.size())))
        cipherFailed("could not encrypt");
    int tail = 0;
    if (!EVP_EncryptFinal_ex(ctx.get(), out + plaintext.size(), &tail) ||
        !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), out + plaintext.size()))
        cipherFailed("could not finish encrypting");
    return SealedBoxData{base64Encode(nonce), base64Encode(sealed)};
}

std::string open(const SealedBoxData& box, std::string_view key, std::string_view aad) {
    std::optional<std::string> nonce = base64Decode(box.iv);
    std::optional<std::string> sealed = base64Decode(box.ct);
    if (!nonce || !sealed || sealed->size() < tagSize) throw VaultError::badFormat("ciphertext");
    requireKey(key);
    if (nonce->empty()) cipherFailed("the nonce is empty");
    std::size_t textSize = sealed->size() - tagSize;
    auto* tag = reinterpret_cast<unsigned char*>(sealed->data()) + textSize;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !EVP_DecryptInit_ex2(ctx.get(), aes256gcm(), nullptr, nullptr, nullptr))
        cipherFailed("could not start decrypting");
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, checkedLength(nonce->size()),
                             nullptr) ||
        !EVP_DecryptInit_ex2(ctx.get(), nullptr, bytesOf(key), bytesOf(*nonce), nullptr))
        cipherFailed("the nonce was refused");
    // Decrypt in place: the plaintext is the front of the sealed buffer.
    auto* text = reinterpret_cast<unsigned char*>(sealed->data());
    int length = 0;
    if (!aad.empty() &&
        !EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), checkedLength(aad.size())))
        cipherFailed("could not add the associated data");
    if (textSize > 0 && !EVP_DecryptUpdate(ctx.get(), text, &length, text, checkedLength(textSize)))
        cipherFailed("could not decrypt");
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag))
        cipherFailed("the tag was refused");
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), text + textSize, &tail) != 1) {
        OPENSSL_cleanse(text, textSize);
        throw VaultError::wrongPassword();
    }
    sealed->resize(textSize);
    return std::move(*sealed);
}

std::string sha1Hex(std::string_view text) {
    return digestHex("SHA1", text, "0123456789ABCDEF");
}

std::string sha256Hex(std::string_view text) {
    return digestHex("SHA256", text, "0123456789abcdef");
}

void releaseThreadState() {
    OPENSSL_thread_stop();
}

std::string randomToken() {
    std::string token = base64Encode(randomBytes(32));
    std::string out;
    out.reserve(token.size());
    for (char c : token) {
        if (c == '=') continue;
        out += c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace VaultCrypto
