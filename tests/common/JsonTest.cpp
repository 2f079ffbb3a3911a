/*
 * Tests the JSON helpers. JsonText writes objects with sorted keys, either compact or pretty with
 * two-space indents. JsonRead has strict, optional and loose field readers. Parsing refuses
 * nesting deeper than JsonText::maxDepth, counting only brackets outside strings.
 */
#include <gtest/gtest.h>

#include "core/common/Json.h"

TEST(Json, WritesSortedCompactAndPretty) {
    Json j = Json::parse(R"({"b":1,"a":{"z":[1,2],"c":"é"}})");
    EXPECT_EQ(JsonText::compact(j), R"({"a":{"c":"é","z":[1,2]},"b":1})");
    EXPECT_EQ(JsonText::pretty(Json{{"b", 1}, {"a", 2}}), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

// Strict readers throw out_of_range on a missing or null field and type_error on a wrong type. opt
// readers return nothing for missing or null but still throw on a wrong type. Loose readers return
// nothing or nullptr on any mismatch, even when the value is not an object.
TEST(Json, StrictLenientAndLooseReaders) {
    Json j = Json::parse(R"({"s":"x","n":null,"i":3,"f":1.5,"b":true,"a":[]})");
    EXPECT_EQ(JsonRead::string(j, "s"), "x");
    EXPECT_THROW(JsonRead::string(j, "n"), Json::out_of_range);
    EXPECT_THROW(JsonRead::string(j, "missing"), Json::out_of_range);
    EXPECT_THROW(JsonRead::string(j, "i"), Json::type_error);
    // The integer reader refuses 1.5 instead of truncating it.
    EXPECT_THROW(JsonRead::integer(j, "f"), Json::type_error);
    EXPECT_THROW(JsonRead::boolean(j, "i"), Json::type_error);

    EXPECT_FALSE(JsonRead::optString(j, "n"));
    EXPECT_FALSE(JsonRead::optString(j, "missing"));
    EXPECT_THROW(JsonRead::optBoolean(j, "s"), Json::type_error);
    EXPECT_EQ(JsonRead::optInteger(j, "i"), 3);

    EXPECT_FALSE(JsonRead::looseString(j, "i"));
    EXPECT_FALSE(JsonRead::looseInteger(j, "f"));
    EXPECT_FALSE(JsonRead::looseBoolean(j, "i"));
    EXPECT_EQ(JsonRead::looseBoolean(j, "b"), true);
    EXPECT_NE(JsonRead::looseArray(j, "a"), nullptr);
    EXPECT_EQ(JsonRead::looseObject(j, "a"), nullptr);
    EXPECT_FALSE(JsonRead::looseString(Json(3), "s"));
}

TEST(Json, RefusesNestingDeeperThanTheLimit) {
    auto nested = [](std::size_t depth, std::string_view inner = "") {
        return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
    };
    // The limit counts the outermost value; brackets inside strings are text.
    const std::string limit = nested(JsonText::maxDepth);
    const std::string over = nested(JsonText::maxDepth + 1);
    const std::string quoted = nested(JsonText::maxDepth, "\"[[[{{{\\\"[[\"");
    // The object counts 3 levels: the outer object, the object under b, and the array under c.
    EXPECT_EQ(JsonText::depth(limit), JsonText::maxDepth);
    EXPECT_EQ(JsonText::depth(quoted), JsonText::maxDepth);
    EXPECT_EQ(JsonText::depth(R"({"a":[1],"b":{"c":[]}})"), 3);
    EXPECT_NO_THROW(JsonText::parse(limit));
    EXPECT_TRUE(JsonText::tryParse(limit));
    EXPECT_NO_THROW(JsonText::parse(quoted));
    EXPECT_THROW(JsonText::parse(over), Json::parse_error);
    // parse throws parse_error where tryParse returns nothing.
    EXPECT_FALSE(JsonText::tryParse(over));
    // Deep enough to overflow the stack of whoever copied or wrote it.
    EXPECT_FALSE(JsonText::tryParse(R"({"id":)" + nested(1'000'000) + "}"));
    // A truncated document also gives nothing from tryParse.
    EXPECT_FALSE(JsonText::tryParse("{\"a\":"));
    EXPECT_EQ(JsonText::tryParse(R"({"a":[1]})"), Json({{"a", {1}}}));
}
