#pragma once
// ASCII-only case handling for protocol text (header names, schemes, host
// names), where Unicode case rules must not apply.
#include <string>
#include <string_view>

namespace AsciiText {

inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

inline std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

// Whether `text` begins with `lowerPrefix` (given in lower case), ignoring
// the case of ASCII letters.
inline bool startsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i)
        if (lower(text[i]) != lowerPrefix[i]) return false;
    return true;
}

}  // namespace AsciiText
