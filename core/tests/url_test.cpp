/*
 * Checks how URL splits text into scheme, host, port, path segments, query map and fragment, and
 * how it prints them back, through one table of parse cases and several focused tests. Further
 * tests cover the encoded form, adding query parameters, appending path segments, copying,
 * equality, and the free functions urlEncode, percentEncode, urlDecode and urlDecodeStrict. Each
 * expected value states the current behaviour, so a change to the parser shows up here as a
 * failing row.
 */
#include "core/url.h"

#include <gtest/gtest.h>

namespace ZELK::Core {
namespace {

// One parse row: the input text, each expected component, and the text that both toString and
// getURLString must give back.
struct ParseCase {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    std::vector<std::string> segments;
    std::map<std::string, std::string> query;
    const char* fragment;
    const char* printed;
};

// Lets gtest show a failing row by its input text instead of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class UrlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParse, SplitsAndPrintsComponents) {
    const ParseCase& c = GetParam();
    URL url(c.text);
    EXPECT_EQ(url.getScheme(), c.scheme);
    EXPECT_EQ(url.getHost(), c.host);
    EXPECT_EQ(url.getPort(), c.port);
    EXPECT_EQ(url.getPathSegments(), c.segments);
    EXPECT_EQ(url.getQueryParameters(), c.query);
    EXPECT_EQ(url.getFragment(), c.fragment);
    EXPECT_EQ(url.toString(), c.printed);
    EXPECT_EQ(url.getURLString(), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, UrlParse,
    ::testing::Values(
        ParseCase{"s://h:8080/a/b?y=2&x=1#top", "s", "h", "8080", {"a", "b"}, {{"x", "1"}, {"y", "2"}}, "top",
                  "s://h:8080/a/b?x=1&y=2#top"},
        ParseCase{"zelklauncher:?app_id=7&envi=dev", "", "zelklauncher", "", {}, {{"app_id", "7"}, {"envi", "dev"}},
                  "", "zelklauncher?app_id=7&envi=dev"},
        ParseCase{"s://h?r=a/b", "s", "h", "", {}, {{"r", "a/b"}}, "", "s://h?r=a/b"},
        ParseCase{"s://h/p?", "s", "h", "", {"p"}, {}, "", "s://h/p"},
        ParseCase{"s://h/p#", "s", "h", "", {"p"}, {}, "", "s://h/p"},
        ParseCase{"s://h/", "s", "h", "", {""}, {}, "", "s://h/"},
        ParseCase{"s://h/a/", "s", "h", "", {"a"}, {}, "", "s://h/a"},
        ParseCase{"s://h//a", "s", "h", "", {"", "a"}, {}, "", "s://h//a"},
        ParseCase{"s://", "", "s", "", {""}, {}, "", "s/"},
        ParseCase{"s://h?a=1&a=2", "s", "h", "", {}, {{"a", "1"}}, "", "s://h?a=1"},
        ParseCase{"s://h?a", "s", "h", "", {}, {{"a", ""}}, "", "s://h?a="},
        ParseCase{"s://h?a=", "s", "h", "", {}, {{"a", ""}}, "", "s://h?a="},
        ParseCase{"s://h?=x&&b=1", "s", "h", "", {}, {{"b", "1"}}, "", "s://h?b=1"},
        ParseCase{"s://h?a=1=2", "s", "h", "", {}, {{"a", "1=2"}}, "", "s://h?a=1=2"},
        ParseCase{"s://h/p?q=a%20b", "s", "h", "", {"p"}, {{"q", "a%20b"}}, "", "s://h/p?q=a%20b"},
        // Separators inside query values never split the other components.
        ParseCase{"s://h/p?u=x://y:1/z?w#f", "s", "h", "", {"p"}, {{"u", "x://y:1/z?w"}}, "f",
                  "s://h/p?u=x://y:1/z?w#f"},
        ParseCase{"", "", "", "", {}, {}, "", ""},
        ParseCase{"user@h:abc/x", "", "user@h", "abc", {"x"}, {}, "", "user@h:abc/x"}));

// The encoded form escapes "%" itself, so the literal "a%20b" query value becomes "a%2520b", while
// getQueryParameter still returns it unchanged.
TEST(Url, EncodedFormEncodesComponentsButNotThePort) {
    URL url("s://h/p?q=a%20b");
    EXPECT_EQ(url.toEncodedString(), "s://h/p?q=a%2520b");
    EXPECT_EQ(url.getQueryParameter("q"), "a%20b");
    URL spaced("https://h:99/a b/c?k=v&w=x y#f g");
    EXPECT_EQ(spaced.toEncodedString(), "https://h:99/a%20b/c?k=v&w=x%20y#f%20g");
}

// Adding an existing key leaves the old value in place, but an empty key can be added by hand even
// though parsing drops it. It also sorts first in getQuery.
TEST(Url, AddQueryParameterKeepsAnExistingValue) {
    URL url("s://h?k=old");
    url.addQueryParameter("k", "new");
    url.addQueryParameter("", "empty-key");
    url.setQueryParameter("k", "newer");  // the same operation under its other name
    EXPECT_EQ(url.getQueryParameter("k"), "old");
    EXPECT_EQ(url.getQueryParameter(""), "empty-key");
    EXPECT_EQ(url.getQuery(), "=empty-key&k=old");
}

// A slash passed to appendPath stays inside one segment: it prints as "/a/b" but encodes as "%2F".
TEST(Url, AppendPathKeepsSlashesInsideOneSegment) {
    URL url("s://h");
    url.appendPath("a/b");
    EXPECT_EQ(url.getPathSegments(), std::vector<std::string>{"a/b"});
    EXPECT_EQ(url.getPath(), "/a/b");
    EXPECT_EQ(url.toEncodedString(), "s://h/a%2Fb");
    url.setScheme("https");
    url.setHost("example");
    url.setPort("443");
    EXPECT_EQ(url.toString(), "https://example:443/a/b");
}

// Constructing from an IURL goes through its text, so "a&b#c" is split again into v=a and a
// fragment "c". The copy constructor keeps the stored value whole.
TEST(Url, ValueWithSeparatorsDoesNotSurviveACopyThroughText) {
    URL url("s://h");
    url.addQueryParameter("v", "a&b#c");
    URL copy(static_cast<const IURL&>(url));
    EXPECT_EQ(copy.getQueryParameter("v"), "a");
    EXPECT_EQ(copy.getFragment(), "c");
    URL memberwise(url);
    EXPECT_EQ(memberwise.getQueryParameter("v"), "a&b#c");
}

// Comparing two URLs treats "%20" and a space alike, while comparing with a string or string_view
// uses the printed text, where "%20" stays as written.
TEST(Url, EqualityOperators) {
    URL encoded("s://h/a%20b");
    URL plain("s://h/a b");
    EXPECT_TRUE(encoded == static_cast<const IURL&>(plain));
    EXPECT_FALSE(encoded == std::string("s://h/a b"));
    EXPECT_TRUE(plain == std::string("s://h/a b"));
    EXPECT_TRUE(plain == std::string_view("s://h/a b"));
    EXPECT_TRUE(URL() == URL(""));
    EXPECT_TRUE(encoded.equals(plain));
    EXPECT_FALSE(encoded.equals(URL("s://h/a%20c")));
}

struct CodingCase {
    const char* in;
    const char* out;
};

// Unreserved characters pass through unchanged. Every other byte becomes "%" plus two uppercase
// hex digits, including "+", a NUL and each UTF-8 byte. The second argument of percentEncode lists
// extra characters to keep, so "/" stays and "?" becomes "%3F".
TEST(Url, EncodeTable) {
    for (const CodingCase& c : std::vector<CodingCase>{{"Aa0-_.~", "Aa0-_.~"},
                                                       {"a b/c", "a%20b%2Fc"},
                                                       {"+", "%2B"},
                                                       {"\xC3\xA9", "%C3%A9"}}) {
        EXPECT_EQ(urlEncode(c.in), c.out) << c.in;
    }
    EXPECT_EQ(urlEncode(std::string("\0", 1)), "%00");
    EXPECT_EQ(percentEncode("a b/c?d", "/"), "a%20b/c%3Fd");
}

// The lenient decoder copies a malformed escape; the strict one refuses it.
TEST(Url, DecodeTable) {
    // wellFormed says what urlDecodeStrict must return; out is checked against the strict result
    // only when it is true.
    struct DecodeCase {
        std::string in;
        std::string out;
        bool wellFormed;
    };
    for (const DecodeCase& c : std::vector<DecodeCase>{{"%2f%2F", "//", true},
                                                       {"a+b", "a+b", true},
                                                       {"%41%4a%4A", "AJJ", true},
                                                       {"My%20Game%3a%3F", "My Game:?", true},
                                                       {"%00x", std::string("\0x", 2), true},
                                                       {"%C3%A9", "\xC3\xA9", true},
                                                       {"100%", "100%", false},
                                                       {"%4", "%4", false},
                                                       {"%zz%41", "%zzA", false},
                                                       {"%%41", "%A", false},
                                                       {"", "", true}}) {
        // Hex digits match in either case and "+" is not turned into a space. In "%%41" the first
        // "%" is copied, then "%41" decodes to "A".
        EXPECT_EQ(urlDecode(c.in), c.out) << c.in;
        // Starts non-empty so the test shows that a successful strict decode replaces the output
        // rather than appending to it.
        std::string strict = "stale";
        EXPECT_EQ(urlDecodeStrict(c.in, strict), c.wellFormed) << c.in;
        if (c.wellFormed) {
            EXPECT_EQ(strict, c.out) << c.in;
        }
    }
}

}  // namespace
}  // namespace ZELK::Core
