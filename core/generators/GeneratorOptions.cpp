/*
 * Maps generator settings to and from JSON, with the mode stored as its name from a single table.
 * It also hashes the settings field by field, so that options equal under operator== hash alike.
 */
#include "core/generators/GeneratorOptions.h"

#include <array>
#include <utility>

#include "core/common/EnumTable.h"
#include "core/generators/HashCombine.h"

namespace {
// Rows follow the enum's declaration order; rawValue and generatorModeFromRawValue both read this
// one table.
constexpr EnumTable::Entry<GeneratorOptions::Mode> modeNames[] = {
    {GeneratorOptions::Mode::random, "random"},
    {GeneratorOptions::Mode::memorable, "memorable"},
    {GeneratorOptions::Mode::pin, "pin"},
};
static_assert(EnumTable::inCaseOrder(modeNames));
}  // namespace

std::string_view rawValue(GeneratorOptions::Mode mode) {
    return EnumTable::raw(modeNames, mode);
}

std::optional<GeneratorOptions::Mode> generatorModeFromRawValue(std::string_view raw) {
    return EnumTable::fromRaw(modeNames, raw);
}

Json GeneratorOptions::toJson() const {
    return Json{{"mode", rawValue(mode)},   {"length", length},      {"digits", digits},
                {"symbols", symbols},       {"words", words},        {"separator", separator},
                {"capitalize", capitalize}, {"pinLength", pinLength}};
}

GeneratorOptions GeneratorOptions::fromJson(const Json& json) {
    GeneratorOptions options;
    std::string modeText = JsonRead::string(json, "mode");
    auto decodedMode = generatorModeFromRawValue(modeText);
    // An unknown mode string is reported as a type error on that key, so the caller sees one
    // exception family for every kind of bad input.
    if (!decodedMode) JsonRead::typeError(json["mode"], "'mode' is not a generator mode");
    options.mode = *decodedMode;
    // Keys are read in this order, so the first missing or mistyped one is the one reported.
    options.length = JsonRead::integer(json, "length");
    options.digits = JsonRead::boolean(json, "digits");
    options.symbols = JsonRead::boolean(json, "symbols");
    options.words = JsonRead::integer(json, "words");
    options.separator = JsonRead::string(json, "separator");
    options.capitalize = JsonRead::boolean(json, "capitalize");
    options.pinLength = JsonRead::integer(json, "pinLength");
    return options;
}

std::size_t std::hash<GeneratorOptions>::operator()(const GeneratorOptions& o) const noexcept {
    std::size_t seed = 0;
    // Every field that operator== compares is folded in; a new field must be added here too.
    HashCombine::add(seed, static_cast<int>(o.mode));
    HashCombine::add(seed, o.length);
    HashCombine::add(seed, o.digits);
    HashCombine::add(seed, o.symbols);
    HashCombine::add(seed, o.words);
    HashCombine::add(seed, o.separator);
    HashCombine::add(seed, o.capitalize);
    HashCombine::add(seed, o.pinLength);
    return seed;
}
