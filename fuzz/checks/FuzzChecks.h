#pragma once
// One check per parser that takes outside input. Each check feeds the input
// to the parser and verifies what the parser promises: that it fails only in
// its documented ways, and that what it returns is well formed (round trips,
// bounds). The libFuzzer targets in fuzz/ and the replay of kept inputs in
// tests/hardening share these functions.
#include <span>
#include <stdexcept>
#include <string_view>

namespace FuzzChecks {

// A promise of the code under test was broken. Never caught by a check, so a
// fuzz target aborts on it and a test reports it.
struct Violation : std::logic_error {
    using std::logic_error::logic_error;
};

// The secrets that the seed share and vault files are sealed with (see
// fuzz/MakeSeeds.cpp), so that inputs grown from them get past the key
// derivation to what is inside.
inline constexpr std::string_view sharePassphrase = "cable-ember-orbit-tulip";
inline constexpr std::string_view masterPassword = "correct horse battery staple";
inline constexpr std::string_view secretKeyText = "PS-ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567";
// The API checks' vault holds a login with this id, and their clients file an
// agent with this id and token, so that seed requests reach the item routes.
inline constexpr std::string_view fuzzItemId = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
inline constexpr std::string_view fuzzClientId = "1B2C3D4E-5F60-4B7C-8D9E-0F1A2B3C4D5E";
inline constexpr std::string_view fuzzToken = "fuzz-token-0123456789";

// Throws Violation with `what` unless `ok`.
void require(bool ok, std::string_view what);

// base32Decode/base32Encode and base64Decode/base64Encode.
void base32(std::string_view input);
// secretKeyBytes on Secret Key text.
void secretKey(std::string_view input);
// TOTP::parse, then code and secondsRemaining of what it yields.
void otpauth(std::string_view input);
// Importer::parseCSV and importCSV, and an export and re-import of the items.
void csv(std::string_view input);
// psr's reference splitting and percent-decoding; a second line, when it is a
// JSON object, is an item whose field the reference names.
void reference(std::string_view input);
// Sharing::open of share file bytes.
void shareFile(std::string_view input);
// VaultStore::readHeader and unlock of vault file bytes, and the fast
// reader and writer of the file against those over a JSON tree.
void vaultFile(std::string_view input);
// The decrypted vault contents, read by the fast reader and over a JSON tree.
void vaultPayload(std::string_view input);
// HTTPRequest::parse of a connection's buffer, then the endpoint table's
// answer to the request over a vault in memory.
void httpRequest(std::string_view input);
// jsonBody of a request body, and the JSON answer built from it.
void jsonBody(std::string_view input);
// POST /mcp with the input as body, from a paired agent.
void mcpMessage(std::string_view input);
// ClientRegistry over the input as its clients file; then authentication,
// pairing and revoking, each followed by a second registry that reads the
// rewritten file back.
void clientsFile(std::string_view input);
// psr mcp's reading of the input's lines up to its first NUL byte, and its
// reply line to each message when the app answers with the bytes after it.
void mcpBridge(std::string_view input);
// psr's reading of the bytes an HTTP connection delivered as a reply.
void httpReply(std::string_view input);

struct Target {
    std::string_view name;  // the corpus directory, and the fuzzer "fuzz_<name>"
    void (*check)(std::string_view input);
};
// Every check, by name.
std::span<const Target> targets();

}  // namespace FuzzChecks
