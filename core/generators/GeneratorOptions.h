#pragma once
// The settings of the password generator, as they travel in JSON.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/common/Json.h"

struct GeneratorOptions {
    enum class Mode { random, memorable, pin };

    Mode mode = Mode::random;
    std::int64_t length = 20;  // random mode: characters, clamped to 8...128
    bool digits = true;        // random: use and require a digit; memorable: add a two-digit number
    bool symbols = true;       // random: use and require a symbol
    std::int64_t words = 4;    // memorable: words, clamped to 3...10
    std::string separator = "-";  // memorable: between words; may be empty or longer
    bool capitalize = true;       // memorable: upper-case each word's first letter
    std::int64_t pinLength = 6;   // pin: digits, clamped to 4...12

    bool operator==(const GeneratorOptions&) const = default;

    // An object with all eight keys under the field names; mode as its raw value.
    Json toJson() const;
    // Needs all eight keys with values of the right type and a known mode.
    // Throws nlohmann::json::exception (out_of_range for a missing key,
    // type_error for a wrong type or an unknown mode).
    static GeneratorOptions fromJson(const Json& json);
};

// "random", "memorable", "pin".
std::string_view rawValue(GeneratorOptions::Mode mode);
// The mode with exactly that raw value (case-sensitive), or nullopt.
std::optional<GeneratorOptions::Mode> generatorModeFromRawValue(std::string_view raw);

template <>
struct std::hash<GeneratorOptions> {
    std::size_t operator()(const GeneratorOptions& options) const noexcept;
};
