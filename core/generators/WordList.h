#pragma once
// The vocabulary of passphrases.
#include <string_view>
#include <vector>

namespace WordList {
// The passphrase vocabulary: 808 distinct lower-case words of 4 to 6 letters
// in alphabetical order, built once on first use.
const std::vector<std::string_view>& words();
}  // namespace WordList
