#include "cli/PercentEncoding.h"

#include "core/common/PercentDecoding.h"

namespace PercentEncoding {

namespace {

// The unreserved characters: every other byte is encoded, so that `&`, `=`,
// `+` and `#` in search text stay part of the value.
bool keptInQuery(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string encodeQuery(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (keptInQuery(byte)) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    return PercentDecoding::decode(text, PercentDecoding::Stray::invalid);
}

}  // namespace PercentEncoding
