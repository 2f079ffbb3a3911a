#include "core/crypto/VaultCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "core/common/SecretMemory.h"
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

// Base-64 a whole vault's worth at a time: the characters of every 12-bit
// value as one pair, and for each of the four places in a group the bits a
// character stands for, already shifted (a bit of its own for bytes outside
// the alphabet, so one test checks a whole group).
constexpr auto base64Pairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {base64Alphabet[i >> 6], base64Alphabet[i & 63]};
    return pairs;
}();

constexpr std::uint32_t base64Invalid = 1u << 24;
constexpr auto base64Decoding = [] {
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::size_t place = 0; place < 4; ++place)
        for (std::size_t c = 0; c < 256; ++c) {
            int value = base64Values[c];
            tables[place][c] =
                value < 0 ? base64Invalid : std::uint32_t(value) << (6 * (3 - place));
        }
    return tables;
}();

// What a base-64 text's length and padding say: the groups of four
// characters without padding, the "=" of the last, the bytes it decodes to.
// nullopt when its length is not a multiple of four.
struct Base64Shape {
    std::size_t fullGroups = 0;
    std::size_t padding = 0;
    std::size_t decodedSize = 0;
};
std::optional<Base64Shape> base64Shape(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    Base64Shape shape;
    if (!text.empty() && text.back() == '=') shape.padding = text[text.size() - 2] == '=' ? 2 : 1;
    shape.fullGroups = text.size() / 4 - (shape.padding ? 1 : 0);
    shape.decodedSize = text.size() / 4 * 3 - shape.padding;
    return shape;
}

// The 12 bits of each pair of characters (indexed by the first plus 256
// times the second), with a bit of its own for pairs outside the alphabet.
constexpr std::uint16_t base64PairInvalid = 0x8000;
const std::uint16_t* base64PairValues() {
    static const auto pairs = [] {
        auto table = std::make_unique<std::array<std::uint16_t, 65536>>();
        for (std::size_t i = 0; i < table->size(); ++i) {
            int first = base64Values[i & 0xFF], second = base64Values[i >> 8];
            (*table)[i] =
                first < 0 || second < 0 ? base64PairInvalid : std::uint16_t(first << 6 | second);
        }
        return table;
    }();
    return pairs->data();
}

// Decodes `groups` groups of four characters to three bytes each; false at
// a character outside the alphabet.
bool base64DecodeGroups(const unsigned char* in, std::size_t groups, char* out) {
    const std::uint16_t* pairs = base64PairValues();
    for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
        std::uint32_t high = pairs[in[0] | in[1] << 8], low = pairs[in[2] | in[3] << 8];
        if ((high | low) & base64PairInvalid) return false;
        std::uint32_t v = high << 12 | low;
        out[0] = char(v >> 16);
        out[1] = char(v >> 8);
        out[2] = char(v);
    }
    return true;
}

// The padded last group (none when `padding` is 0).
bool base64DecodeLast(const unsigned char* in, std::size_t padding, char* out) {
    if (!padding) return true;
    std::uint32_t v = base64Decoding[0][in[0]] | base64Decoding[1][in[1]] |
                      (padding == 1 ? base64Decoding[2][in[2]] : 0);
    if (v & base64Invalid) return false;
    out[0] = char(v >> 16);
    if (padding == 1) out[1] = char(v >> 8);
    return true;
}

// Writes the base-64 text of `n` bytes to `out` ((n + 2) / 3 * 4 characters,
// padded); `n` short of a multiple of three only in the last piece of a text.
void base64EncodeInto(const unsigned char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    // Two groups per step: eight bytes read at once (the last two unused),
    // eight characters written at once.
    for (; i + 8 <= n; i += 6) {
        std::uint64_t v;
        std::memcpy(&v, in + i, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        std::uint16_t pairs[4];
        std::memcpy(&pairs[0], base64Pairs[(v >> 52) & 0xFFF].data(), 2);
        std::memcpy(&pairs[1], base64Pairs[(v >> 40) & 0xFFF].data(), 2);
        std::memcpy(&pairs[2], base64Pairs[(v >> 28) & 0xFFF].data(), 2);
        std::memcpy(&pairs[3], base64Pairs[(v >> 16) & 0xFFF].data(), 2);
        std::memcpy(out, pairs, 8);
        out += 8;
    }
    for (; i + 3 <= n; i += 3) {
        std::uint32_t v =
            (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        std::memcpy(out, base64Pairs[v >> 12].data(), 2);
        std::memcpy(out + 2, base64Pairs[v & 0xFFF].data(), 2);
        out += 4;
    }
    if (i < n) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (i + 1 < n) v |= std::uint32_t(in[i + 1]) << 8;
        out[0] = base64Alphabet[v >> 18];
        out[1] = base64Alphabet[(v >> 12) & 63];
        out[2] = i + 1 < n ? base64Alphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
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
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    base64EncodeInto(bytesOf(bytes), bytes.size(), out.data());
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::optional<Base64Shape> shape = base64Shape(text);
    if (!shape) return std::nullopt;
    std::string out(shape->decodedSize, '\0');
    const unsigned char* in = bytesOf(text);
    if (!base64DecodeGroups(in, shape->fullGroups, out.data()) ||
        !base64DecodeLast(in + shape->fullGroups * 4, shape->padding,
                          out.data() + shape->fullGroups * 3))
        return std::nullopt;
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
    checkedLength(plaintext.size());
    int length = 0;
    if (!aad.empty() &&
        !EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), checkedLength(aad.size())))
        cipherFailed("could not add the associated data");
    // The blob stores ciphertext and tag as one base-64 text. It is encrypted
    // a piece at a time (whole groups of three bytes) and each piece encoded
    // straight into that text, so no ciphertext the size of the plaintext is
    // made beside it; the tag joins the last piece.
    // The text is appended to, not first filled and then overwritten: that
    // would write every byte of it twice.
    constexpr std::size_t piece = 3 * 16384;
    std::array<unsigned char, piece + tagSize> buffer;
    std::array<char, (piece + tagSize + 2) / 3 * 4> encoded;
    std::string ct;
    ct.reserve((plaintext.size() + tagSize + 2) / 3 * 4);
    const unsigned char* in = bytesOf(plaintext);
    std::size_t left = plaintext.size();
    for (;;) {
        std::size_t n = std::min(left, piece);
        if (n > 0 && (!EVP_EncryptUpdate(ctx.get(), buffer.data(), &length, in, int(n)) ||
                      std::size_t(length) != n))
            cipherFailed("could not encrypt");
        in += n;
        left -= n;
        if (left == 0) {
            int tail = 0;
            if (!EVP_EncryptFinal_ex(ctx.get(), buffer.data() + n, &tail) ||
                !EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize),
                                     buffer.data() + n))
                cipherFailed("could not finish encrypting");
            base64EncodeInto(buffer.data(), n + tagSize, encoded.data());
            ct.append(encoded.data(), (n + tagSize + 2) / 3 * 4);
            break;
        }
        base64EncodeInto(buffer.data(), n, encoded.data());
        ct.append(encoded.data(), n / 3 * 4);
    }
    return SealedBoxData{base64Encode(nonce), std::move(ct)};
}

std::string open(const SealedBoxData& box, std::string_view key, std::string_view aad) {
    std::optional<std::string> nonce = base64Decode(box.iv);
    std::optional<Base64Shape> shape = base64Shape(box.ct);
    if (!nonce || !shape || shape->decodedSize < tagSize) throw VaultError::badFormat("ciphertext");
    if (key.size() != keySize || nonce->empty()) {
        // A malformed blob is reported before these.
        if (!base64Decode(box.ct)) throw VaultError::badFormat("ciphertext");
        requireKey(key);
        cipherFailed("the nonce is empty");
    }
    std::size_t textSize = shape->decodedSize - tagSize;
    checkedLength(textSize);

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !EVP_DecryptInit_ex2(ctx.get(), aes256gcm(), nullptr, nullptr, nullptr))
        cipherFailed("could not start decrypting");
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, checkedLength(nonce->size()),
                             nullptr) ||
        !EVP_DecryptInit_ex2(ctx.get(), nullptr, bytesOf(key), bytesOf(*nonce), nullptr))
        cipherFailed("the nonce was refused");
    int length = 0;
    if (!aad.empty() &&
        !EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), checkedLength(aad.size())))
        cipherFailed("could not add the associated data");

    // The base-64 text is decoded a piece at a time, each piece decrypted
    // while it is in the cache and appended to the plaintext (which is not
    // first filled, so each byte of it is written once); the tag is the last
    // bytes decoded. The piece's buffer holds plaintext and is wiped.
    constexpr std::size_t pieceGroups = 16384;
    struct Piece {
        std::array<unsigned char, pieceGroups * 3> bytes;
        ~Piece() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } piece;
    std::array<unsigned char, tagSize> tag{};
    std::string plaintext;
    plaintext.reserve(textSize);
    std::size_t position = 0;  // of the piece in the decoded bytes
    auto take = [&](std::size_t count) {
        std::size_t textPart = position < textSize ? std::min(count, textSize - position) : 0;
        if (textPart > 0 && !EVP_DecryptUpdate(ctx.get(), piece.bytes.data(), &length,
                                               piece.bytes.data(), int(textPart)))
            cipherFailed("could not decrypt");
        plaintext.append(reinterpret_cast<const char*>(piece.bytes.data()), textPart);
        std::copy(piece.bytes.data() + textPart, piece.bytes.data() + count,
                  tag.data() + (position + textPart - textSize));
        position += count;
    };
    auto malformed = [&] {
        SecretMemory::wipe(plaintext);
        throw VaultError::badFormat("ciphertext");
    };
    const unsigned char* in = bytesOf(box.ct);
    char* out = reinterpret_cast<char*>(piece.bytes.data());
    for (std::size_t group = 0; group < shape->fullGroups; group += pieceGroups) {
        std::size_t groups = std::min(pieceGroups, shape->fullGroups - group);
        if (!base64DecodeGroups(in + group * 4, groups, out)) malformed();
        take(groups * 3);
    }
    if (!base64DecodeLast(in + shape->fullGroups * 4, shape->padding, out)) malformed();
    take(shape->decodedSize - shape->fullGroups * 3);

    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag.data()))
        cipherFailed("the tag was refused");
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), piece.bytes.data(), &tail) != 1) {
        SecretMemory::wipe(plaintext);
        throw VaultError::wrongPassword();
    }
    return plaintext;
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
