#pragma once
// JSON text written straight into a string, without a Json tree: for answers
// built on every request, where the tree's allocations cost more than the
// text. Each function appends exactly the bytes that JsonText::compact writes
// for the same value.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/Date.h"

namespace JsonWriter {

// Thrown where JsonText::compact throws: a text that is not UTF-8. What was
// appended before is then unspecified.
struct NotUtf8 : std::runtime_error {
    NotUtf8() : std::runtime_error("text is not UTF-8") {}
};

// The first byte from `p` on that a JSON string cannot hold as it is (the
// quote, the backslash, a control character) or that starts a multi-byte
// UTF-8 sequence, or `end`: where writers and readers of JSON strings stop
// copying a plain run.
const unsigned char* plainRunEnd(const unsigned char* p, const unsigned char* end);

// A JSON string: the two-character escapes for \b \t \n \f \r " and \, \u00xx
// in lower-case hex for the other control characters, every other byte (UTF-8
// included) as it is.
void string(std::string& out, std::string_view text);
// A JSON array of strings.
void strings(std::string& out, const std::vector<std::string>& texts);
void boolean(std::string& out, bool value);
// The date as its ISO text, a JSON string.
void date(std::string& out, Date value);

}  // namespace JsonWriter
