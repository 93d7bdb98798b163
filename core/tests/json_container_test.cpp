/*
 * Pins down JsonContainer, which parses JSON text into a tree of std::any payloads and serialises
 * such trees back, and JsonArrayContainer, which serialises lists. Parsing maps strings to
 * std::string and integers to int or long long by width. Other numbers become double, booleans
 * bool and null std::nullptr_t. Arrays become std::vector<std::any> and objects
 * std::map<std::string, std::any>; a top-level array is keyed by index strings and a scalar by the
 * empty key. The malformed and over-deep inputs shown throw nlohmann::json::parse_error, with at
 * most 512 containers open at once. Serialising writes only accepted payload types, with null
 * where nothing accepted remains, and copies share one tree until either side is written.
 */
#include "core/json_container.h"

#include <climits>
#include <typeindex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ZELK::Core {
namespace {

using Map = std::map<std::string, std::any>;
using Vec = std::vector<std::any>;

TEST(JsonContainerParse, MixedObjectGivesConventionPayloads) {
    const JsonContainer c(R"({"b":1,"a":"x","c":[1,2.5,true,null],"d":{"e":3000000000}})");
    // keys() comes back in sorted order, not in the order of the text.
    EXPECT_EQ(c.keys(), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(std::any_cast<std::string>(c.get("a")), "x");
    EXPECT_EQ(std::any_cast<int>(c.get("b")), 1);

    const auto c3 = std::any_cast<Vec>(c.get("c"));
    ASSERT_EQ(c3.size(), 4u);
    EXPECT_EQ(std::any_cast<int>(c3[0]), 1);
    EXPECT_EQ(std::any_cast<double>(c3[1]), 2.5);
    EXPECT_EQ(std::any_cast<bool>(c3[2]), true);
    // A JSON null inside an array is held as a std::nullptr_t payload.
    EXPECT_EQ(c3[3].type(), typeid(std::nullptr_t));

    const auto d = std::any_cast<Map>(c.get("d"));
    // 3000000000 exceeds INT_MAX (2147483647), so it is held as long long even inside a nested
    // object.
    EXPECT_EQ(std::any_cast<long long>(d.at("e")), 3000000000LL);
}

// The integer-width rule applies equally at top level, inside objects and
// inside nested arrays.
TEST(JsonContainerParse, IntegerWidthRule) {
    struct Case {
        const char* text;
        std::type_index type;
        long long value;
    };
    const Case cases[] = {
        {"2147483647", typeid(int), INT_MAX},
        {"-2147483648", typeid(int), INT_MIN},
        {"2147483648", typeid(long long), 2147483648LL},
        {"-2147483649", typeid(long long), -2147483649LL},
        {"9223372036854775807", typeid(long long), LLONG_MAX},
        {"-9223372036854775808", typeid(long long), LLONG_MIN},
        // Unsigned beyond the signed range keeps its 64 bits.
        {"18446744073709551615", typeid(long long), -1},
        {"0", typeid(int), 0},
    };
    // Widens either integer representation to long long so one expected value serves both widths.
    auto valueOf = [](const std::any& a) -> long long {
        return a.type() == typeid(int) ? std::any_cast<int>(a) : std::any_cast<long long>(a);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const JsonContainer top(k.text);
        // A scalar document is stored under the empty key.
        ASSERT_EQ(std::type_index(top.get("").type()), k.type);
        // For 18446744073709551615 all 64 bits are set, which read as long long is -1.
        EXPECT_EQ(valueOf(top.get("")), k.value);

        // For "0" this builds {"o":{"v":0},"a":[[0]]}, checking the same literal inside an object
        // and inside a doubly nested array.
        const JsonContainer nested(std::string(R"({"o":{"v":)") + k.text + "},\"a\":[[" + k.text + "]]}");
        const std::any inObject = std::any_cast<Map>(nested.get("o")).at("v");
        const std::any inArray = std::any_cast<Vec>(std::any_cast<Vec>(nested.get("a"))[0])[0];
        EXPECT_EQ(std::type_index(inObject.type()), k.type);
        EXPECT_EQ(std::type_index(inArray.type()), k.type);
        EXPECT_EQ(valueOf(inArray), k.value);
    }
    // An exponent or decimal point makes a double even when the value is whole.
    EXPECT_EQ(JsonContainer("1e2").get("").type(), typeid(double));
    EXPECT_EQ(JsonContainer("1.0").get("").type(), typeid(double));
}

TEST(JsonContainerParse, TopLevelShapes) {
    const JsonContainer array("[10,20]");
    // Top-level array elements are keyed by their decimal index as strings.
    EXPECT_EQ(array.keys(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(std::any_cast<int>(array.get("1")), 20);

    // Keys of a long array order byte-wise: "10" before "2".
    const JsonContainer longArray("[0,1,2,3,4,5,6,7,8,9,10]");
    // Sorted keys run "0", "1", "10", "2", so index 2 of keys() is "10".
    EXPECT_EQ(longArray.keys()[2], "10");

    const JsonContainer scalar("5");
    EXPECT_EQ(scalar.keys(), std::vector<std::string>{""});
    EXPECT_EQ(std::any_cast<int>(scalar.get("")), 5);
    EXPECT_EQ(std::any_cast<std::string>(JsonContainer(R"("hi")").get("")), "hi");
    // null, empty text and a whitespace-wrapped empty object all give size 0; empty text is
    // accepted, while whitespace alone (next test) is refused.
    EXPECT_EQ(JsonContainer("null").size(), 0);
    EXPECT_EQ(JsonContainer("").size(), 0);
    EXPECT_EQ(JsonContainer(" \n{} ").size(), 0);
}

TEST(JsonContainerParse, MalformedTextThrowsParseError) {
    // Rejected: trailing commas, unquoted keys, trailing text, comments, single quotes, truncated
    // input, a bad string and numbers that overflow a double.
    const char* bad[] = {"   ", "{\"a\":1,}", "[1,2,]", "{a:1}", "{\"a\":1} x", "// c\n{}", "{\"a\":1 /* c */}",
                         "'x'", "{\"a\":", "nul", "\"\xff\"",
                         // numbers beyond a double's range
                         "{\"a\":1e400}", "[-1e400]", "1e400"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // Every rejection, numeric overflow included, surfaces as nlohmann parse_error.
        EXPECT_THROW(JsonContainer{std::string(text)}, nlohmann::json::parse_error);
    }
}

TEST(JsonContainerParse, NestingDepthIsBounded) {
    auto nested = [](int levels) {
        // nested(n) is one object holding n−1 arrays around 1, so exactly n containers are open at
        // the innermost point.
        return "{\"a\":" + std::string(levels - 1, '[') + "1" + std::string(levels - 1, ']') + "}";
    };
    // Within the bound the payload nests as deep as the text.
    JsonContainer deep(nested(512));
    std::any value = deep.get("a");
    int depth = 1;
    // Walks down through first elements, counting the outer object as level 1.
    while (value.type() == typeid(std::vector<std::any>)) {
        value = std::any_cast<std::vector<std::any>>(value).front();
        ++depth;
    }
    EXPECT_EQ(depth, 512);
    EXPECT_EQ(std::any_cast<int>(value), 1);
    // Beyond it, a hostile body is refused instead of exhausting the stack.
    for (int levels : {513, 200000}) {
        SCOPED_TRACE(levels);
        EXPECT_THROW(JsonContainer{nested(levels)}, nlohmann::json::parse_error);
    }
}

// Depth counts the containers open at one point, objects and arrays alike,
// not the containers seen so far.
TEST(JsonContainerParse, DepthCountsOpenContainersOnly) {
    // arrays(n) opens n empty arrays and closes them; objects(n) nests n single-key objects around
    // 0.
    auto arrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    auto objects = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "{\"k\":";
        return text + "0" + std::string(levels, '}');
    };
    std::string manyClosed = "[";
    // 2000 siblings "[[]]," each open two levels and close them, adding up to 4000 containers seen
    // but never more than 3 open at once.
    for (int i = 0; i < 2000; ++i) manyClosed += "[[]],";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"512 empty arrays", arrays(512), true},
        {"513 empty arrays", arrays(513), false},
        {"512 objects", objects(512), true},
        {"513 objects", objects(513), false},
        {"closed siblings do not add up", manyClosed + arrays(511) + "]", true},
        {"a deep sibling after many closed ones", manyClosed + arrays(512) + "]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(JsonContainer{c.text});
        } else {
            EXPECT_THROW(JsonContainer{c.text}, nlohmann::json::parse_error);
        }
    }
}

TEST(JsonContainerParse, RepeatedKeyKeepsTheLastValueAtEveryLevel) {
    // Within each object the last value of a repeated key wins, even when the repeats differ in
    // type (string, array, object).
    const JsonContainer c(R"({"a":1,"o":{"k":"x","k":[1],"k":{"z":2}},"a":"last"})");
    EXPECT_EQ(c.keys(), (std::vector<std::string>{"a", "o"}));
    EXPECT_EQ(std::any_cast<std::string>(c.get("a")), "last");
    const Map o = std::any_cast<Map>(c.get("o"));
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(std::any_cast<int>(std::any_cast<Map>(o.at("k")).at("z")), 2);
}

// A body of a million empty objects (3 MB) parses in one pass: with a parse
// that rescans the parent array per element this runs for minutes and the
// test's time-out fails it.
TEST(JsonContainerParse, AMillionEmptyObjectsParseWhole) {
    constexpr std::size_t kCount = 1000000;
    std::string text = R"({"files":[)";
    // Each element adds at most 3 characters (",{}"), so one reserve covers the whole body.
    text.reserve(text.size() + kCount * 3 + 16);
    for (std::size_t i = 0; i < kCount; ++i) text += i ? ",{}" : "{}";
    text += R"(],"tail":7})";
    {
        const JsonContainer c(text);
        const std::any payload = c.get("files");
        // The pointer form of any_cast reads the vector in place instead of copying a million
        // elements.
        const Vec* files = std::any_cast<Vec>(&payload);
        ASSERT_NE(files, nullptr);
        ASSERT_EQ(files->size(), kCount);
        EXPECT_TRUE(std::any_cast<Map>(files->front()).empty());
        EXPECT_TRUE(std::any_cast<Map>(files->back()).empty());
        EXPECT_EQ(std::any_cast<int>(c.get("tail")), 7);
    }
    // The same body with one member nested a level too deep is still refused.
    text.insert(text.size() - 1, ",\"deep\":" + std::string(512, '[') + std::string(512, ']'));
    EXPECT_THROW(JsonContainer{text}, nlohmann::json::parse_error);
}

TEST(JsonContainerSerialize, EmptyOrUnacceptedGivesNull) {
    // An empty container serialises as "null", not "{}".
    EXPECT_EQ(JsonContainer().serialize(), "null");
    JsonContainer c;
    c.set("empty", std::any());
    EXPECT_EQ(c.serialize(), "null");
    // Unsigned, float, char and container objects are not accepted payloads; they are left out, so
    // with nothing accepted the result is still null.
    c.set("u", 5u);
    c.set("f", 1.5f);
    c.set("ch", 'x');
    c.set("box", JsonContainer());
    c.set("arrayBox", JsonArrayContainer());
    EXPECT_EQ(c.serialize(), "null");
    c.set("k", 1);
    EXPECT_EQ(c.serialize(), R"({"k":1})");
    // An empty map is accepted, as null; so is a map of only unaccepted payloads.
    c.set("m", Map{});
    c.set("m2", Map{{"u", 1u}});
    EXPECT_EQ(c.serialize(), R"({"k":1,"m":null,"m2":null})");
}

TEST(JsonContainerSerialize, AcceptedPayloads) {
    JsonContainer c;
    c.set("cstr", "a");
    c.set("str", std::string("a"));
    c.set("t", true);
    c.set("i", -7);
    // Both long and long long are accepted as integers.
    c.set("l", 3000000000L);
    c.set("ll", 3000000000LL);
    c.set("d", 2.5);
    c.set("n", nullptr);
    // Inside arrays an empty Map becomes null and 2u is left out, giving [1,"x",[],null,{"z":0}];
    // an empty vector stays [].
    c.set("v", Vec{1, std::string("x"), Vec{}, Map{}, 2u, Map{{"z", 0}}});
    c.set("m", Map{{"inner", Map{{"x", false}}}});
    // Members come out in sorted key order.
    EXPECT_EQ(c.serialize(),
              R"({"cstr":"a","d":2.5,"i":-7,"l":3000000000,"ll":3000000000,)"
              R"("m":{"inner":{"x":false}},"n":null,"str":"a","t":true,"v":[1,"x",[],null,{"z":0}]})");
}

TEST(JsonContainerSerialize, NonAsciiStaysUtf8AndInvalidUtf8Throws) {
    JsonContainer c;
    c.set("k", std::string("caf\xc3\xa9 \xe6\x97\xa5"));
    EXPECT_EQ(c.serialize(), "{\"k\":\"caf\xc3\xa9 \xe6\x97\xa5\"}");

    c.set("bad", std::string("\xc3("));
    // Invalid UTF-8 is reported by serialize as nlohmann type_error, not parse_error.
    EXPECT_THROW(c.serialize(), nlohmann::json::type_error);
}

TEST(JsonContainer, RoundTripKeepsValuesAndTypes) {
    const std::string text =
        R"({"arr":[1,-2147483649,[true,null],{"x":"\u00e9"}],"big":9223372036854775807,)"
        R"("esc":"a\"b\\c\n","obj":{"deep":{"k":[]}},"pi":3.25})";
    const JsonContainer first(text);
    const std::string once = first.serialize();
    // Serialising the parse of one serialisation must reproduce it exactly, and the result must
    // mean the same JSON as the source text.
    EXPECT_EQ(JsonContainer(once).serialize(), once);
    EXPECT_EQ(nlohmann::json::parse(once), nlohmann::json::parse(text));
}

TEST(JsonContainer, MemberOperations) {
    // A map of strings becomes std::string payloads.
    JsonContainer c(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(c.size(), 2);
    EXPECT_EQ(std::any_cast<std::string>(c.get("a")), "1");
    // A missing key gives an empty std::any.
    EXPECT_FALSE(c.get("absent").has_value());

    // Erasing an absent key changes nothing.
    c.erase("absent");
    EXPECT_EQ(c.size(), 2);
    c.set("a", 5);
    EXPECT_EQ(std::any_cast<int>(c.get("a")), 5);
    c.erase("a");
    EXPECT_EQ(c.keys(), std::vector<std::string>{"b"});

    JsonContainer copy(c);
    copy.set("c", 3);
    EXPECT_EQ(c.size(), 1);  // copies are independent
    c = copy;
    EXPECT_EQ(c.size(), 2);
    const JsonContainer& self = c;
    // Self-assignment leaves the contents intact.
    c = self;
    EXPECT_EQ(c.size(), 2);

    // root() exposes the top-level map; a container built from it serialises identically.
    JsonContainer fromMap(c.root());
    EXPECT_EQ(fromMap.serialize(), c.serialize());
    c.clear();
    EXPECT_EQ(c.size(), 0);
    // After clear the container is empty again and serialises as null.
    EXPECT_EQ(c.serialize(), "null");
}

// Copies share one tree until a side is changed: every writer, on either
// side, leaves the other side as it was.
TEST(JsonContainer, CopiesShareUntilChanged) {
    struct Writer {
        const char* name;
        void (*change)(JsonContainer&);
    };
    const Writer writers[] = {
        {"set new", [](JsonContainer& c) { c.set("new", 1); }},
        {"set existing", [](JsonContainer& c) { c.set("files", 1); }},
        {"erase", [](JsonContainer& c) { c.erase("files"); }},
        {"clear", [](JsonContainer& c) { c.clear(); }},
        {"assign", [](JsonContainer& c) { c = JsonContainer(std::string(R"({"other":true})")); }},
    };
    const std::string text = R"({"files":[{"path":"a"},{"path":"b"}],"n":2})";
    for (const Writer& writer : writers) {
        for (const bool changeCopy : {true, false}) {
            JsonContainer original(text);
            JsonContainer copy(original);
            // Shared: the member is the same payload, not a copy of it.
            EXPECT_EQ(original.find("files"), copy.find("files")) << writer.name;
            JsonContainer& changed = changeCopy ? copy : original;
            const JsonContainer& kept = changeCopy ? original : copy;
            // After any write on one side, the other side must still serialise the original text,
            // and the two must then differ.
            writer.change(changed);
            EXPECT_EQ(kept.serialize(), R"({"files":[{"path":"a"},{"path":"b"}],"n":2})")
                << writer.name << (changeCopy ? " on the copy" : " on the original");
            EXPECT_NE(changed.serialize(), kept.serialize()) << writer.name;
        }
    }
}

TEST(JsonContainer, FindReadsInPlace) {
    JsonContainer c(std::string(R"({"files":[1,2,3]})"));
    const std::any* files = c.find("files");
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(std::any_cast<Vec>(files)->size(), 3u);
    // Repeated find returns the same address; an absent key or an empty container gives nullptr.
    EXPECT_EQ(c.find("files"), files);  // the same member each time
    EXPECT_EQ(c.find("absent"), nullptr);
    EXPECT_EQ(JsonContainer().find(""), nullptr);
}

TEST(JsonArrayContainer, Serialize) {
    // An empty JsonArrayContainer serialises as "[]" rather than null.
    EXPECT_EQ(JsonArrayContainer().serialize(), "[]");
    EXPECT_EQ(JsonArrayContainer(Vec{}).serialize(), "[]");
    // From 1, an empty any, 2u, "s" and an empty Map, the empty any and 2u are left out and the
    // empty Map becomes null.
    EXPECT_EQ(JsonArrayContainer(Vec{1, std::any(), 2u, "s", Map{}}).serialize(), R"([1,"s",null])");

    const std::vector<Map> objects{{{"a", 1}}, {{"b", std::string("x")}}};
    EXPECT_EQ(JsonArrayContainer(objects).serialize(), R"([{"a":1},{"b":"x"}])");
    // A list holding one empty map gives [null], not [].
    EXPECT_EQ(JsonArrayContainer(std::vector<Map>{Map{}}).serialize(), "[null]");

    JsonArrayContainer a(objects);
    JsonArrayContainer moved(std::move(a));
    JsonArrayContainer assigned;
    // Move construction followed by copy assignment must keep the same contents on both sides.
    assigned = moved;
    EXPECT_EQ(assigned.serialize(), moved.serialize());
}

}  // namespace
}  // namespace ZELK::Core
