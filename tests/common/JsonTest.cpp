#include <gtest/gtest.h>

#include "core/common/Json.h"

TEST(Json, WritesSortedCompactAndPretty) {
    Json j = Json::parse(R"({"b":1,"a":{"z":[1,2],"c":"é"}})");
    EXPECT_EQ(JsonText::compact(j), R"({"a":{"c":"é","z":[1,2]},"b":1})");
    EXPECT_EQ(JsonText::pretty(Json{{"b", 1}, {"a", 2}}), "{\n  \"a\": 2,\n  \"b\": 1\n}");
}

TEST(Json, StrictLenientAndLooseReaders) {
    Json j = Json::parse(R"({"s":"x","n":null,"i":3,"f":1.5,"b":true,"a":[]})");
    EXPECT_EQ(JsonRead::string(j, "s"), "x");
    EXPECT_THROW(JsonRead::string(j, "n"), Json::out_of_range);
    EXPECT_THROW(JsonRead::string(j, "missing"), Json::out_of_range);
    EXPECT_THROW(JsonRead::string(j, "i"), Json::type_error);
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
