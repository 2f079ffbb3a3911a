/*
 * Builds each kind of vault error through a named factory that picks the user-facing message and
 * the detail payload. The constructor is private, so these factories are the only way to create
 * one.
 */
#include "core/crypto/VaultError.h"

VaultError::VaultError(Kind kind, const std::string& message, std::string detail)
    : std::runtime_error(message), kind_(kind), detail_(std::move(detail)) {}

VaultError VaultError::crypto(const std::string& text) {
    return {Kind::crypto, text, text};
}

VaultError VaultError::badFormat(const std::string& detail) {
    // The detail is also embedded in the message, so "salt" gives "This is not a Palisor vault
    // (salt)." while detail() returns just "salt".
    return {Kind::badFormat, "This is not a Palisor vault (" + detail + ").", detail};
}

VaultError VaultError::io(const std::string& text) {
    return {Kind::io, text, text};
}

VaultError VaultError::wrongPassword() {
    return {Kind::wrongPassword, "Wrong master password or Secret Key.", ""};
}

VaultError VaultError::badSecretKey() {
    return {Kind::badSecretKey,
            "That Secret Key is not valid. It looks like "
            "PS-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX.",
            ""};
}

VaultError VaultError::locked() {
    return {Kind::locked, "The vault is locked.", ""};
}

VaultError VaultError::notFound() {
    return {Kind::notFound, "Item not found.", ""};
}
