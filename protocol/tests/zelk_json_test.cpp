/*
 * Checks ZELKJson. parse keeps integers and doubles apart and sorts object members by key. It
 * returns Null for a top-level scalar, and it throws ZELKJsonException on malformed text or
 * nesting deeper than 512 levels. Indexing or push_back on a value of another kind converts the
 * value, and accessors of the wrong kind give empty results. setType resets the value unless the
 * kind is unchanged. Copies are deep, and assigning a value to itself or to one of its own members
 * keeps the right result.
 */
#include "protocol/zelk_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace ZELK::Core {
namespace {

using Type = ZELKJson::Type;

TEST(ZelkJson, ParsesObjectsAndArraysWithTheirKinds) {
    ZELKJson v = ZELKJson::parse(R"({"b": [true, null, "x", 2.5], "a": 1})");
    ASSERT_EQ(v.getType(), Type::Object);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v["a"].getType(), Type::Integer);
    EXPECT_EQ(v["a"].getInteger(), 1);
    ZELKJson& b = v["b"];
    ASSERT_EQ(b.getType(), Type::Array);
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(b[0].getType(), Type::Bool);
    EXPECT_TRUE(b[0].getBool());
    EXPECT_TRUE(b[1].isNull());
    EXPECT_EQ(b[2].getString(), "x");
    EXPECT_EQ(b[3].getType(), Type::Double);
    EXPECT_DOUBLE_EQ(b[3].getNumber(), 2.5);
    // Members come out in key order.
    std::vector<std::string> keys;
    // Members come out with "a" before "b", though the text lists "b" first.
    for (const auto& [k, member] : *v.object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
}

TEST(ZelkJson, TopLevelKindsAndErrors) {
    struct Case {
        const char* text;
        Type type;
    };
    // Only arrays and objects survive at the top level; a scalar such as 12 or "text" parses
    // without error but gives Null.
    for (const Case& c : std::vector<Case>{{"12", Type::Null},
                                           {"\"text\"", Type::Null},
                                           {"true", Type::Null},
                                           {"null", Type::Null},
                                           {"[]", Type::Array},
                                           {"{}", Type::Object},
                                           {"[18446744073709551615]", Type::Array}}) {
        EXPECT_EQ(ZELKJson::parse(c.text).getType(), c.type) << c.text;
    }
    // 18446744073709551615 is 2^64-1. It parses inside an array, and getInteger returns it as the
    // int64 with the same bits, -1.
    EXPECT_EQ(ZELKJson::parse("[18446744073709551615]")[0].getInteger(), -1);
    EXPECT_EQ(ZELKJson::parse("[9223372036854775807]")[0].getInteger(), std::numeric_limits<int64_t>::max());
    // An empty string, an unclosed object, a trailing comma, trailing text, comments and single
    // quotes all throw.
    for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "/* c */ {}", "{'a':1}"}) {
        EXPECT_THROW(ZELKJson::parse(bad), ZELKJsonException) << bad;
    }
    try {
        ZELKJson::parse("{");
    } catch (const ZELKJsonException& e) {
        EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos);
    }
}

TEST(ZelkJson, NestingBeyondTheLimitIsAnErrorNotACrash) {
    // nested(n) gives n opening and n closing brackets; for example, nested(2) is "[[]]".
    auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    ZELKJson deepest = ZELKJson::parse(nested(512));
    EXPECT_EQ(deepest.getType(), Type::Array);
    ZELKJson copy = deepest;  // copying and destroying the deepest accepted value is safe too
    EXPECT_EQ(copy.size(), 1u);
    // 512 levels parse and 513 throw, so the limit is exactly 512. The 200000-level case and the
    // 100000-level object check that very deep input ends in an exception, not a stack overflow.
    for (size_t levels : {513u, 200000u}) {
        EXPECT_THROW(ZELKJson::parse(nested(levels)), ZELKJsonException) << levels;
    }
    std::string deepObject;
    for (int i = 0; i < 100000; ++i) deepObject += "{\"a\":";
    deepObject += "1" + std::string(100000, '}');
    EXPECT_THROW(ZELKJson::parse(deepObject), ZELKJsonException);
}

TEST(ZelkJson, IndexOperatorsConvertTheValue) {
    ZELKJson d = ZELKJson::makeDouble(1.5);
    // Indexing a double with a key turns it into an object and inserts a null member under that
    // key.
    d["k"];
    EXPECT_EQ(d.getType(), Type::Object);
    EXPECT_EQ(d.size(), 1u);
    EXPECT_TRUE(d["k"].isNull());
    EXPECT_TRUE(d.contains("k"));

    ZELKJson n;
    // Index 3 on a Null value makes an array of four nulls.
    n[3];
    EXPECT_EQ(n.getType(), Type::Array);
    EXPECT_EQ(n.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(n[i].isNull());

    ZELKJson o = ZELKJson::makeObject();
    o["a"] = ZELKJson("x");
    // push_back on an object replaces it with an array, so "a" is gone.
    o.push_back("y");
    EXPECT_EQ(o.getType(), Type::Array);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(o[0].getString(), "y");
    EXPECT_FALSE(o.contains("a"));
}

TEST(ZelkJson, AccessorsOnOtherKindsGiveEmptyValues) {
    ZELKJson text("t");
    EXPECT_EQ(text.size(), 0u);
    EXPECT_FALSE(text.contains("t"));
    EXPECT_EQ(ZELKJson(true).getString(), "");
    EXPECT_EQ(text.getInteger(), 0);
    EXPECT_EQ(text.getNumber(), 0);
    EXPECT_FALSE(text.getBool());
    // getNumber on an integer converts it, so 7 reads as 7.0.
    EXPECT_DOUBLE_EQ(ZELKJson::makeInteger(7).getNumber(), 7.0);
}

TEST(ZelkJson, SetTypeGivesTheEmptyValueOfTheNewKind) {
    ZELKJson i = ZELKJson::makeInteger(5);
    // Setting the same kind keeps the value of 5; each change to another kind gives that kind's
    // empty value.
    i.setType(Type::Integer);
    EXPECT_EQ(i.getInteger(), 5);
    i.setType(Type::String);
    EXPECT_EQ(i.getType(), Type::String);
    EXPECT_EQ(i.getString(), "");
    i.setType(Type::Bool);
    EXPECT_FALSE(i.getBool());
    i.setType(Type::Array);
    EXPECT_EQ(i.size(), 0u);
    i.setType(Type::Null);
    EXPECT_TRUE(i.isNull());
}

TEST(ZelkJson, CopiesAreDeepAndSelfAssignmentIsSafe) {
    ZELKJson source = ZELKJson::parse(R"({"list": [{"n": 1}, {"n": 2}], "inner": {"x": "y"}})");
    ZELKJson copy = source;
    // Changing the copy's nested member leaves the source at 2, so nested arrays and objects are
    // copied, not shared.
    copy["list"][1]["n"] = ZELKJson::makeInteger(99);
    EXPECT_EQ(source["list"][1]["n"].getInteger(), 2);
    EXPECT_EQ(copy["list"][1]["n"].getInteger(), 99);

    ZELKJson assigned;
    assigned = source;
    assigned = assigned;  // self-assignment keeps the value
    EXPECT_EQ(assigned["inner"]["x"].getString(), "y");

    // Assigning a value its own member (the member lives inside the target).
    ZELKJson nested = source;
    // The right-hand side lives inside the target, and the result is still the inner object with
    // its one member.
    nested = nested["inner"];
    EXPECT_EQ(nested.getType(), Type::Object);
    EXPECT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested["x"].getString(), "y");

    ZELKJson movedInto = ZELKJson::parse(R"({"a": {"b": "c"}})");
    // Moving a member out of its own parent into that parent also leaves the inner object.
    movedInto = std::move(movedInto["a"]);
    EXPECT_EQ(movedInto["b"].getString(), "c");

    ZELKJson moved = std::move(copy);
    EXPECT_TRUE(copy.isNull());  // NOLINT: a moved-from value is Null by contract
    EXPECT_EQ(moved["list"].size(), 2u);
}

TEST(ZelkJson, ExceptionIsCopyable) {
    ZELKJsonException e("message");
    // A copied exception keeps its message.
    ZELKJsonException copy = e;
    EXPECT_STREQ(copy.what(), "message");
}

}  // namespace
}  // namespace ZELK::Core
