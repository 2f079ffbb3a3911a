/*
 * Tests the TOTP generator from both ends. parse builds a generator from a bare base-32 secret or
 * an otpauth URI, and code and secondsRemaining work from a Date. The cases cover the RFC 6238
 * vectors, zero padding, step boundaries, generators with unusable settings, URI parameter rules
 * and refused inputs. Secrets pass through the VaultCrypto base-32 helpers, so each parsed secret
 * can be compared byte for byte.
 */
#include "core/generators/TOTP.h"

#include <gtest/gtest.h>

#include <string>

#include "core/crypto/VaultCrypto.h"

namespace {

// Turns Unix seconds into the Date that code and secondsRemaining take.
Date at(std::int64_t seconds) {
    return fromUnixSeconds(seconds);
}

// Base-32 encodes the raw key and fixes 8 digits, so parse has to decode the secret back to
// exactly these key bytes.
std::string uriFor(const std::string& key, const char* algorithm) {
    return "otpauth://totp/RFC:6238?secret=" + VaultCrypto::base32Encode(key) +
           "&digits=8&algorithm=" + algorithm;
}

// RFC 6238, appendix B: each hash with its own seed, 8 digits, 30-second steps.
TEST(TOTP, ReproducesThePublishedVectorsOfAllThreeHashes) {
    // The keys are 20, 32 and 64 characters long, one length for each hash's seed.
    const std::string sha1Key = "12345678901234567890";
    const std::string sha256Key = "12345678901234567890123456789012";
    const std::string sha512Key =
        "1234567890123456789012345678901234567890123456789012345678901234";
    struct Row {
        std::int64_t time;
        const char *sha1, *sha256, *sha512;
    };
    const Row rows[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},  // the year 2603
    };
    auto sha1 = TOTP::parse(uriFor(sha1Key, "SHA1"));
    auto sha256 = TOTP::parse(uriFor(sha256Key, "SHA256"));
    auto sha512 = TOTP::parse(uriFor(sha512Key, "SHA512"));
    // Stops here if any parse failed, before the loop dereferences the optionals.
    ASSERT_TRUE(sha1 && sha256 && sha512);
    // The lower-case-free names SHA256 and SHA512 must select their hashes; SHA1 is checked only
    // through its codes.
    EXPECT_EQ(sha256->algorithm, TOTP::Algorithm::sha256);
    EXPECT_EQ(sha512->algorithm, TOTP::Algorithm::sha512);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.time);
        EXPECT_EQ(sha1->code(at(row.time)), row.sha1);
        EXPECT_EQ(sha256->code(at(row.time)), row.sha256);
        EXPECT_EQ(sha512->code(at(row.time)), row.sha512);
    }
}

TEST(TOTP, CodesAreZeroPaddedToTheirDigits) {
    TOTP totp;
    totp.secret = "12345678901234567890";
    totp.digits = 6;
    // Six digits keep the last six of the 8-digit code, leading zero included.
    EXPECT_EQ(totp.code(at(1111111109)), "081804");  // the 8-digit code is 07081804
    totp.digits = 10;
    // The value fits in 10 digits with room to spare, so the code is padded in front; only its
    // tail is compared.
    std::string ten = totp.code(at(59));
    EXPECT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.substr(2), "94287082");
    totp.digits = 18;  // the truncated value has at most 10 digits
    EXPECT_EQ(totp.code(at(59)).substr(0, 8), "00000000");
    totp.digits = 0;
    EXPECT_EQ(totp.code(at(59)), "0");
}

TEST(TOTP, SecondsRemainingCountsDownToTheStepBoundary) {
    TOTP totp;
    totp.secret = "key";
    struct Row {
        std::int64_t period, time, remaining;
    };
    // Each row equals period minus the time modulo the period, so a step boundary gives the full
    // period, never 0. For example, time 59 with period 30 gives 30 − 29 = 1, and a 1-second
    // period always gives 1.
    const Row rows[] = {{30, 0, 30},  {30, 1, 29}, {30, 29, 1},  {30, 59, 1},
                        {30, 60, 30}, {60, 59, 1}, {60, 61, 59}, {1, 12345, 1}};
    for (const auto& row : rows) {
        totp.period = row.period;
        EXPECT_EQ(totp.secondsRemaining(at(row.time)), row.remaining)
            << row.period << "s period at " << row.time;
    }
    // A fraction of a second does not start the next second.
    totp.period = 30;
    // 59.999 seconds still counts as second 59, so the code stays that of the step that began at
    // 30.
    EXPECT_EQ(totp.secondsRemaining(at(59) + std::chrono::milliseconds(999)), 1);
    EXPECT_EQ(totp.code(at(59) + std::chrono::milliseconds(999)), totp.code(at(30)));
}

TEST(TOTP, AHandBuiltGeneratorOutsideTheUsableRangeGivesNoCode) {
    TOTP totp;
    totp.secret = "key";
    // A period of 0 gives an empty code and 0 seconds remaining instead of any value. Digits of 19
    // give an empty code, while 18 still works above.
    totp.period = 0;
    EXPECT_EQ(totp.code(at(100)), "");
    EXPECT_EQ(totp.secondsRemaining(at(100)), 0);
    totp.period = 30;
    totp.digits = 19;
    EXPECT_EQ(totp.code(at(100)), "");
}

// "Hello!\xDE\xAD\xBE\xEF" in base-32.
constexpr const char* helloSecret = "JBFHX9CSUMMI2IFV";
// Decoded once at namespace scope; every accepted URI case compares its secret with these bytes.
const std::string helloBytes = VaultCrypto::base32Decode(helloSecret);

TEST(TOTP, BareSecretsIgnoreSpacesCaseAndPadding) {
    // A bare secret takes the defaults: 6 digits, 30 seconds, SHA1, and no issuer or account.
    auto clean = TOTP::parse(helloSecret);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->secret, helloBytes);
    EXPECT_EQ(clean->digits, 6);
    EXPECT_EQ(clean->period, 30);
    EXPECT_EQ(clean->algorithm, TOTP::Algorithm::sha1);
    EXPECT_FALSE(clean->issuer);
    EXPECT_FALSE(clean->account);
    // Spaces, tabs, newlines, lower case and trailing padding are dropped before decoding, so the
    // whole parsed generator compares equal.
    for (const char* variant :
         {"jbsw y3dp ehpk 3pxp", "JBFHX9CSUMMI2IFV====", "\n  jbakq3syrdoz7pza\t"})
        EXPECT_EQ(TOTP::parse(variant), clean) << variant;
    // Empty or blank text, characters outside the base-32 alphabet, and text of only padding and
    // dashes give no generator.
    for (const char* nothing : {"", "   \n", "0189", "== --"})
        EXPECT_FALSE(TOTP::parse(nothing)) << '"' << nothing << '"';
}

// The expected result of one URI; an empty optional means the field is absent.
struct UriCase {
    const char* uri;
    std::int64_t digits;
    std::int64_t period;
    TOTP::Algorithm algorithm;
    std::optional<std::string> issuer;
    std::optional<std::string> account;
};

TEST(TOTP, ReadsOtpauthUris) {
    using A = TOTP::Algorithm;
    // An unknown algorithm falls back to SHA1. "+7" is read as 7, but "1e2" and an overflowing
    // digit count fall back to the defaults. A bare "&issuer" gives an empty issuer. The fragment
    // cuts off "&digits=8".
    const UriCase cases[] = {
        {"otpauth://totp/ACME%20Co:john@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME%20Co", 6,
         30, A::sha1, "ACME Co", "john@example.com"},
        // Parameter names in any case; values keep theirs.
        {"OTPAUTH://totp/x?SECRET=JBFHX9CSUMMI2IFV&Digits=8&PERIOD=60&Issuer=MiXeD", 8, 60, A::sha1,
         "MiXeD", "x"},
        {"otpauth://totp/x?secret=jbakq3syrdoz7pza&algorithm=sha256", 6, 30, A::sha256, {}, "x"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=Sha512", 6, 30, A::sha512, {}, "x"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=MD5", 6, 30, A::sha1, {}, "x"},
        // Malformed numbers fall back to the defaults.
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=abc&period=", 6, 30, A::sha1, {}, "x"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=+7&period=1e2", 7, 30, A::sha1, {}, "x"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=99999999999999999999",
         6,
         30,
         A::sha1,
         {},
         "x"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=0&period=1", 0, 1, A::sha1, {}, "x"},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=18", 18, 30, A::sha1, {}, "x"},
        // The first of repeated names wins.
        {"otpauth://totp/x?period=45&secret=JBFHX9CSUMMI2IFV&Period=90&secret=AAAA",
         6,
         45,
         A::sha1,
         {},
         "x"},
        // The account is the last non-empty piece of the label; the issuer
        // comes only from its parameter.
        {"otpauth://totp/Issuer:?secret=JBFHX9CSUMMI2IFV", 6, 30, A::sha1, {}, "Issuer"},
        {"otpauth://totp/A%3AB%3Acarol?secret=JBFHX9CSUMMI2IFV&issuer", 6, 30, A::sha1, "",
         "carol"},
        {"otpauth://totp//a:b//?secret=JBFHX9CSUMMI2IFV", 6, 30, A::sha1, {}, "b"},
        {"otpauth://totp?secret=JBFHX9CSUMMI2IFV", 6, 30, A::sha1, {}, {}},
        {"otpauth://totp/:::?secret=JBFHX9CSUMMI2IFV", 6, 30, A::sha1, {}, {}},
        {"otpauth://totp/%FF%FE?secret=JBFHX9CSUMMI2IFV", 6, 30, A::sha1, {}, {}},
        // A label with a space, as people type it, and a fragment after the query.
        {"otpauth://totp/My Bank:me?secret=JBFHX9CSUMMI2IFV#ignored&digits=8",
         6,
         30,
         A::sha1,
         {},
         "me"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        auto totp = TOTP::parse(c.uri);
        ASSERT_TRUE(totp);
        // Every case must parse, and it must carry the hello secret even when the label or
        // parameters are odd.
        EXPECT_EQ(totp->secret, helloBytes);
        EXPECT_EQ(totp->digits, c.digits);
        EXPECT_EQ(totp->period, c.period);
        EXPECT_EQ(totp->algorithm, c.algorithm);
        EXPECT_EQ(totp->issuer, c.issuer);
        EXPECT_EQ(totp->account, c.account);
    }
}

TEST(TOTP, RefusesUrisWithoutAUsableGenerator) {
    // Refused inputs: no secret, an empty or undecodable secret, a period that is not positive,
    // digits outside 0 to 18, and a URI with nothing after its scheme.
    for (const char* uri : {
             "otpauth://totp/x",
             "otpauth://totp/x?issuer=ACME",
             "otpauth://totp/x?secret=",
             "otpauth://totp/x?secret=0189",
             "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=0",
             "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=-30",
             "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=-1",
             "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=19",
             "otpauth://",
         })
        EXPECT_FALSE(TOTP::parse(uri)) << uri;
}

TEST(TOTP, AlgorithmRawValues) {
    EXPECT_EQ(rawValue(TOTP::Algorithm::sha256), "SHA256");
    EXPECT_EQ(totpAlgorithmFromRawValue("SHA512"), TOTP::Algorithm::sha512);
    // The raw-value lookup matches case exactly, unlike the algorithm parameter of a URI, which
    // accepted "sha256" and "Sha512".
    EXPECT_FALSE(totpAlgorithmFromRawValue("sha1"));
}

}  // namespace
