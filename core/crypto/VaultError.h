#pragma once
// The error of the vault layer. what() is the text shown to the user.
#include <stdexcept>
#include <string>

class VaultError : public std::runtime_error {
  public:
    enum class Kind { crypto, badFormat, io, wrongPassword, badSecretKey, locked, notFound };

    // "the text itself"
    static VaultError crypto(const std::string& text);
    // "This is not a Palisor vault (" + detail + ")."
    static VaultError badFormat(const std::string& detail);
    // "the text itself"
    static VaultError io(const std::string& text);
    // "Wrong master password or Secret Key."
    static VaultError wrongPassword();
    // "That Secret Key is not valid. It looks like PS-XXXX-…."
    static VaultError badSecretKey();
    // "The vault is locked."
    static VaultError locked();
    // "Item not found."
    static VaultError notFound();

    Kind kind() const { return kind_; }
    // The payload: the text of crypto and io, the detail of badFormat, else empty.
    const std::string& detail() const { return detail_; }

  private:
    VaultError(Kind kind, const std::string& message, std::string detail);
    Kind kind_;
    std::string detail_;
};
