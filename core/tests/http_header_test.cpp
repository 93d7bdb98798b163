/*
 * Exercises HTTPHeader as a store of names and values whose names match regardless of letter case.
 * A second setValue on a name that differs only in case replaces the value but keeps the spelling
 * stored first. Lookups through contains and both getValue forms ignore case, yet otherwise need
 * the exact name. Names or values holding CR or LF throw std::invalid_argument and leave existing
 * entries as they were, and copies are independent.
 */
#include "core/http_header.h"

#include <map>
#include <stdexcept>

#include <gtest/gtest.h>

namespace ZELK::Core {
namespace {

// Copies the header's pairs into an ordered map, so whole contents compare without depending on
// the header's own iteration order.
std::map<std::string, std::string> entries(const HTTPHeader& header) {
    return {header.begin(), header.end()};
}

TEST(HTTPHeader, LookupIgnoresLetterCase) {
    HTTPHeader h;
    h.setValue("Content-Type", "text/plain");
    h.setValue("content-type", "application/json");
    h.setValue("ACCEPT-RANGES", "bytes");
    // Only two entries remain: the "content-type" call overwrote the value but the key keeps the
    // spelling "Content-Type" that was stored first.
    EXPECT_EQ(entries(h), (std::map<std::string, std::string>{{"ACCEPT-RANGES", "bytes"},
                                                              {"Content-Type", "application/json"}}));

    struct Case {
        const char* name;
        bool found;
        const char* value;
    };
    const Case cases[] = {{"content-type", true, "application/json"},
                          {"CONTENT-TYPE", true, "application/json"},
                          {"Content-Type", true, "application/json"},
                          {"accept-ranges", true, "bytes"},
                          {"Content-Typ", false, ""},
                          {"Content-Types", false, ""},
                          {"Content_Type", false, ""},
                          {"", false, ""}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(h.contains(k.name), k.found);
        EXPECT_EQ(h.getValue(k.name), k.value);
    }
}

TEST(HTTPHeader, AbsentAndEmptyValues) {
    HTTPHeader h;
    std::string out = "untouched";
    // The two-argument getValue returns false on a miss and leaves its out-parameter untouched;
    // the one-argument form returns "" instead.
    EXPECT_FALSE(h.getValue("X-Missing", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(h.getValue("X-Missing"), "");

    // An empty value is still a present entry, which contains and the bool form of getValue can
    // tell apart from a missing name.
    h.setValue("X-Empty", "");
    EXPECT_TRUE(h.contains("x-empty"));
    EXPECT_TRUE(h.getValue("X-EMPTY", out));
    EXPECT_EQ(out, "");
}

TEST(HTTPHeader, RefusesLineBreaksInNameOrValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"X-A", "v\r\nInjected: 1"}, {"X-A", "v\n"}, {"X-A", "\rv"},
        {"X-A\r\nInjected", "v"},    {"X\nA", "v"},  {"X-A\r", "v"},
    };
    for (const auto& [name, value] : cases) {
        HTTPHeader h;
        h.setValue("X-A", "old");
        // CR or LF anywhere in the name or the value, alone, leading or trailing, must throw.
        EXPECT_THROW(h.setValue(name, value), std::invalid_argument) << name << " / " << value;
        // The refused call must leave the earlier "X-A" entry unchanged.
        EXPECT_EQ(entries(h), (std::map<std::string, std::string>{{"X-A", "old"}}));
    }
}

TEST(HTTPHeader, CopiesAreIndependent) {
    HTTPHeader a;
    a.setValue("K", "1");
    HTTPHeader b = a;
    // "k" on the copy hits the same case-insensitive key as "K".
    b.setValue("k", "2");
    EXPECT_EQ(a.getValue("K"), "1");
    EXPECT_EQ(b.getValue("K"), "2");
}

}  // namespace
}  // namespace ZELK::Core
