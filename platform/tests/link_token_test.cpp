/*
 * Checks link-argument token handling. blankInPlace overwrites each token value with 'x' in the
 * same memory, keeping its length and stopping at the string's end. redacted and valueSpans must
 * find exactly the same values. A value ends at a blank, a quote or an '&', and an empty value
 * stays empty.
 */
#include "platform/link_token.h"

#include <gtest/gtest.h>

#include <string>

namespace ZELK::Platform {
namespace {

TEST(LinkTokenTest, BlankingOverwritesEveryValueInPlaceAndKeepsTheLength) {
    const struct {
        const char* argument;
        const char* blanked;
    } cases[] = {
        {"zelklauncher:?app_id=1&web_idp_token=abc123&start_point=5",
         "zelklauncher:?app_id=1&web_idp_token=xxxxxx&start_point=5"},
        {"zelklauncher:?app_id=1&web_idp_token=abc", "zelklauncher:?app_id=1&web_idp_token=xxx"},
        {"web_idp_token=a b\"c", "web_idp_token=x b\"c"},
        {"?web_idp_token=&web_idp_token=zz&x=1", "?web_idp_token=&web_idp_token=xx&x=1"},
        {"zelklauncher:?app_id=1&start_point=5", "zelklauncher:?app_id=1&start_point=5"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string memory(c.argument);
        // The NUL and the word after it stand in for the next argument in the same memory.
        // Blanking must stop at the NUL and leave "next" untouched.
        memory.push_back('\0');
        memory += "next";  // the argument after it in the same memory
        LinkToken::blankInPlace(memory.data());
        EXPECT_EQ(std::string(memory.c_str()), c.blanked) << c.argument;
        EXPECT_EQ(memory.substr(memory.size() - 4), "next") << c.argument;
    }
    // A null pointer is accepted and does nothing.
    LinkToken::blankInPlace(nullptr);
}

TEST(LinkTokenTest, RedactionAndBlankingFindTheSameValues) {
    const std::string text = "zelklauncher:?web_idp_token=t1&app_id=1 web_idp_token=t2\"";
    EXPECT_EQ(LinkToken::redacted(text), "zelklauncher:?web_idp_token=***&app_id=1 web_idp_token=***\"");
    // Each span is a half-open [begin, end) range of offsets into text.
    const auto spans = LinkToken::valueSpans(text);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(text.substr(spans[0].begin, spans[0].end - spans[0].begin), "t1");
    EXPECT_EQ(text.substr(spans[1].begin, spans[1].end - spans[1].begin), "t2");
}

}  // namespace
}  // namespace ZELK::Platform
