// Which cookies a deletion by domain text takes, and how each is named to
// the engine so that exactly that cookie goes.

#include "uiframework/cookie_deletion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ZELK::UI {
namespace {

using nlohmann::json;

// The cases pin the rule down. A cookie matches when the text occurs anywhere in its domain,
// compared case-sensitively, so "A.TEST" misses. An empty text matches every domain, an empty one
// included, and a non-empty text never matches an empty domain.
TEST(CookieDeletionTest, DomainTextIsASubstringRule) {
    struct Case {
        const char* domain;
        const char* text;
        bool deleted;
    };
    const Case cases[] = {
        {"a.test", "a.test", true},     {".a.test", "a.test", true},   {"b.a.test", "a.test", true},
        {"evila.test", "a.test", true},  // documented: a substring, not a domain rule
        {"c.test", "a.test", false},    {"A.TEST", "a.test", false},   {"a.test", "", true},
        {"", "", true},                 {"", "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.domain) + " / " + c.text);
        EXPECT_EQ(cookieDomainMatches(c.domain, c.text), c.deleted);
    }
}

TEST(CookieDeletionTest, MatchingCookiesAreSetAgainExpiredUnderTheirOwnName) {
    // The reply is a DevTools-style result holding a cookie list. cookieExpiryParams keeps the
    // cookies whose domain contains the text and sets each again with an empty value and expires
    // 1.
    const json reply{{"id", 7},
                     {"result",
                      {{"cookies",
                        {{{"name", "host"}, {"value", "1"}, {"domain", "a.test"}, {"path", "/p"}, {"secure", false}},
                         {{"name", "dom"},
                          {"value", "2"},
                          {"domain", ".a.test"},
                          {"path", "/"},
                          {"secure", true},
                          {"httpOnly", true},
                          {"sameSite", "Lax"}},
                         {{"name", "sec"}, {"value", "3"}, {"domain", "b.a.test"}, {"path", "/"}, {"secure", true}},
                         {{"name", "keep"}, {"value", "a.test"}, {"domain", "c.test"}, {"path", "/a.test"}}}}}}};
    int matched = -1;
    const json params = json::parse(cookieExpiryParams(reply.dump(), "a.test", matched));
    EXPECT_EQ(matched, 3);
    // "host" has no leading dot, so it is named by a url built from its secure flag (false gives
    // http), domain and path. "dom" starts with a dot, so it keeps its domain and sameSite. "sec"
    // is secure, which gives https. httpOnly becomes false where the reply lacks it. "keep" is
    // left out although its value and path hold the text, because only the domain is compared.
    const json expected = json::parse(R"([
        {"name":"host","value":"","path":"/p","expires":1,"secure":false,"httpOnly":false,"url":"http://a.test/p"},
        {"name":"dom","value":"","path":"/","expires":1,"secure":true,"httpOnly":true,"sameSite":"Lax","domain":".a.test"},
        {"name":"sec","value":"","path":"/","expires":1,"secure":true,"httpOnly":false,"url":"https://b.a.test/"}
    ])");
    EXPECT_EQ(params["cookies"], expected);

    // With no match the list is empty and matched is reset to 0, not left at the earlier 3.
    EXPECT_EQ(json::parse(cookieExpiryParams(reply.dump(), "nothing", matched))["cookies"].size(), 0u);
    EXPECT_EQ(matched, 0);
    // An error reply, or text that is not JSON, throws std::invalid_argument instead of giving
    // empty params.
    EXPECT_THROW(cookieExpiryParams(R"({"id":7,"error":{"code":-32601}})", "a", matched), std::invalid_argument);
    EXPECT_THROW(cookieExpiryParams("not json", "a", matched), std::invalid_argument);
}

TEST(CookieDeletionTest, WithoutARunningEngineNothingIsDeleted) {
    // A freshly built handler returns false, even for the empty text that would match every
    // cookie.
    EXPECT_FALSE(CefContextHandler().deleteCookies("a.test"));
    EXPECT_FALSE(CefContextHandler().deleteCookies(""));
}

}  // namespace
}  // namespace ZELK::UI
