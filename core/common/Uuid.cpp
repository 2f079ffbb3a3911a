/*
 * Makes random version 4 UUIDs from SecureRandom, written as 36 hex characters with four hyphens.
 * It reads that text back in the upper-case form that make() writes. The JSON functions carry the
 * same text and go through parse.
 */
#include "core/common/Uuid.h"

#include <cstdint>

#include "core/common/SecureRandom.h"

namespace Uuid {

namespace {

std::string format(const unsigned char bytes[16], const char* digits) {
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string random(const char* digits) {
    unsigned char bytes[16];
    SecureRandom::fill(bytes, sizeof bytes);
    // The high nibble of byte 6 becomes 4, so the thirteenth hex digit is always 4.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    // The top two bits of byte 8 become 10, so the seventeenth hex digit is 8, 9, A or B.
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    return format(bytes, digits);
}

}  // namespace

std::string make() {
    return random("0123456789ABCDEF");
}

std::string makeLower() {
    return random("0123456789abcdef");
}

std::optional<std::string> parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (size_t i = 0; i < 36; ++i) {
        char c = out[i];
        // These are the offsets where format puts its hyphens.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
        } else if (c >= 'a' && c <= 'f') {
            // Lower-case digits are accepted and returned in upper case, so two spellings of one
            // UUID parse to the same text.
            out[i] = char(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return std::nullopt;
        }
    }
    return out;
}

bool isValid(std::string_view text) {
    return parse(text).has_value();
}

Json toJson(const std::string& uuid) {
    return uuid;
}

std::string fromJson(const Json& value) {
    // Only a JSON string can hold a UUID, so any other JSON type is reported as a type error.
    if (!value.is_string()) JsonRead::typeError(value, "a UUID must be a string");
    auto parsed = parse(value.get_ref<const std::string&>());
    if (!parsed) JsonRead::typeError(value, "not a UUID: " + value.get<std::string>());
    return *parsed;
}

}  // namespace Uuid
