#pragma once
// The text of an imported file as UTF-8, from the bytes on disk. Nothing is
// ever replaced or guessed: a byte that cannot be read refuses the whole file,
// so a password always arrives exactly as the file holds it.
#include <optional>
#include <string>
#include <string_view>

namespace TextDecoding {

// Whether ICU has a converter of that name (any of its aliases, in any case).
bool isKnownEncoding(const std::string& name);

// Without `encoding`: UTF-8 with or without a byte-order mark, or UTF-16 with
// one (little- or big-endian). With it: the bytes converted from that
// encoding. A leading byte-order mark is dropped. Throws ImportError naming
// the line of the first byte that cannot be read (and, when no encoding was
// given, suggesting one), or the unknown encoding.
std::string toUtf8(std::string_view bytes, const std::optional<std::string>& encoding = {});

}  // namespace TextDecoding
