/*
 * Tests EnumTable on a local colour enum. A table pairs each case with its text, optionally beside
 * further fields. It is checked at compile time for listing the cases in declaration order, then
 * used to map cases to text and back.
 */
#include <gtest/gtest.h>

#include "core/common/EnumTable.h"

namespace {

enum class Colour { red, green, blue };

// An entry with a further fact beside the text, as most tables have.
struct ColourInfo {
    Colour value;
    std::string_view raw;
    bool warm;
};

constexpr ColourInfo colours[] = {
    {Colour::red, "red", true}, {Colour::green, "green", false}, {Colour::blue, "blue", false}};
// inCaseOrder holds when the entries follow the enum's order; shuffled fails it because green
// comes before red.
static_assert(EnumTable::inCaseOrder(colours));

constexpr std::array<EnumTable::Entry<Colour>, 2> shuffled = {{
    {Colour::green, "green"},
    {Colour::red, "red"},
}};
static_assert(!EnumTable::inCaseOrder(shuffled));

}  // namespace

TEST(EnumTable, TextOfEveryCaseAndBack) {
    for (Colour colour : EnumTable::cases(colours))
        EXPECT_EQ(EnumTable::fromRaw(colours, EnumTable::raw(colours, colour)), colour);
    EXPECT_EQ(EnumTable::raw(colours, Colour::blue), "blue");
    EXPECT_TRUE(EnumTable::entry(colours, Colour::red).warm);
    EXPECT_FALSE(EnumTable::entry(colours, Colour::blue).warm);
    // cases gives the values in table order, even for a table not in case order.
    EXPECT_EQ(EnumTable::cases(shuffled), (std::array{Colour::green, Colour::red}));
}

TEST(EnumTable, UnknownTextIsNoCase) {
    // Exact match only: no case folding, trimming or prefix matching.
    for (std::string_view text : {"", "Red", "RED", " red", "red ", "re", "redd", "purple"})
        EXPECT_EQ(EnumTable::fromRaw(colours, text), std::nullopt) << text;
    // fromRaw looks only in the given table, and blue has no entry in shuffled.
    EXPECT_EQ(EnumTable::fromRaw(shuffled, "blue"), std::nullopt);
}
