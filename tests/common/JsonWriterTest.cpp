// The text writer against the tree writer it stands in for: the same bytes
// for every kind of string, and a refusal where the tree writer throws.
#include <gtest/gtest.h>

#include "core/common/Json.h"
#include "core/common/JsonWriter.h"

// Each writer appends to the string it is given and must produce the same bytes as
// JsonText::compact on the matching Json value. The lead prefix checks that it appends instead of
// replacing.
TEST(JsonWriter, WritesWhatCompactWrites) {
    using namespace std::string_literals;
    const std::string texts[] = {
        "",
        "plain",
        "a \"quoted\" back\\slash",
        "\b\t\n\f\r",
        "\x01\x1f\x7f"s + "\0 nul"s,
        "caf\u00e9 \u20ac \U0001F512 \u2011",
        // Long runs cross the sixteen bytes checked at once.
        "0123456789abcde\"0123456789abcdef\n0123456789abcdef\u00e9",
        std::string(40, 'x') + "\x1b",
    };
    for (const std::string& text : texts) {
        std::string out = "lead:";
        JsonWriter::string(out, text);
        EXPECT_EQ(out, "lead:" + JsonText::compact(Json(text))) << text;
    }
    std::vector<std::string> list(std::begin(texts), std::end(texts));
    // Zero, one and three items cover the empty array and the separators between items.
    for (std::size_t n : {0u, 1u, 3u}) {
        std::vector<std::string> some(list.begin(), list.begin() + n);
        std::string out;
        JsonWriter::strings(out, some);
        EXPECT_EQ(out, JsonText::compact(Json(some)));
    }
    for (bool value : {true, false}) {
        std::string out;
        JsonWriter::boolean(out, value);
        EXPECT_EQ(out, JsonText::compact(Json(value)));
    }
    // Both ends of the range and an instant between must write the same text as IsoDate::toJson.
    for (Date date : {IsoDate::earliest, IsoDate::latest, fromUnixSeconds(1234567890)}) {
        std::string out;
        JsonWriter::date(out, date);
        EXPECT_EQ(out, JsonText::compact(IsoDate::toJson(date)));
    }
}

// Both writers refuse the same malformed text: a cut-short sequence, an overlong form, a
// surrogate, a value above the range, and a bad byte after a run long enough to be checked in
// blocks. JsonWriter signals this with NotUtf8.
TEST(JsonWriter, RefusesWhatIsNotUtf8) {
    const std::string texts[] = {
        "\xff",
        "ab\xc3",
        "\xc3\x28",
        "\xc0\xaf",
        "\xed\xa0\x80",
        "\xf4\x90\x80\x80",
        "0123456789abcdef0123456789abcdef\x80",
    };
    for (const std::string& text : texts) {
        EXPECT_THROW(JsonText::compact(Json(text)), Json::exception) << text;
        std::string out;
        EXPECT_THROW(JsonWriter::string(out, text), JsonWriter::NotUtf8) << text;
    }
}
