/*
 * Checks that SchemeUrl splits a launch string into scheme, host, port and query map and prints it
 * back, and that its static decode undoes percent escapes.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/scheme_url.h"

namespace {

using ZELK::Platform::SchemeUrl;

TEST(CmdlineSchemeUrlTest, Parts) {
    struct Case {
        std::string text;
        std::string scheme;
        std::string host;
        std::string port;
        std::map<std::string, std::string> query;
        std::string printed;
    };
    // Printed queries come out in key order, as the std::map holds them, so "z=1&a=%2F" prints as
    // "a=%2F&z=1", and values keep their percent escapes. A scheme is reported only when "://"
    // follows it; otherwise the text before ":" is the host.
    const std::vector<Case> cases = {
        {"zelklauncher:?app_id=1&envi=dev", "", "zelklauncher", "", {{"app_id", "1"}, {"envi", "dev"}},
         "zelklauncher?app_id=1&envi=dev"},
        {"https://h.example:8443/a/b?z=1&a=%2F#frag", "https", "h.example", "8443", {{"a", "%2F"}, {"z", "1"}},
         "https://h.example:8443/a/b?a=%2F&z=1#frag"},
        // Repeated keys: the first wins; no "=" gives an empty value; empty keys are dropped.
        {"h?k=1&k=2&flag&=x&&", "", "h", "", {{"flag", ""}, {"k", "1"}}, "h?flag=&k=1"},
        // "://" only counts right after the first ":" and with something after it.
        {"zelklauncher:?u=https://x", "", "zelklauncher", "", {{"u", "https://x"}}, "zelklauncher?u=https://x"},
        {"a://", "", "a", "", {}, "a//"},
        {"googleplaygames://launch/?pid=2&id=1", "googleplaygames", "launch", "", {{"id", "1"}, {"pid", "2"}},
         "googleplaygames://launch/?id=1&pid=2"},
        {"", "", "", "", {}, ""},
    };
    for (const auto& c : cases) {
        const SchemeUrl url(c.text);
        EXPECT_EQ(url.getScheme(), c.scheme) << c.text;
        EXPECT_EQ(url.getHost(), c.host) << c.text;
        EXPECT_EQ(url.getPort(), c.port) << c.text;
        EXPECT_EQ(url.getQueryParameters(), c.query) << c.text;
        EXPECT_EQ(url.toString(), c.printed) << c.text;
    }
}

TEST(CmdlineSchemeUrlTest, Decode) {
    // Hex digits may be either case. A "+" stays a plus, and a bad or cut-off escape such as "%4",
    // "%zz" or a final "%" is copied as is. "%00" gives a real NUL, so that expectation is built
    // with an explicit length of 2.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My%20Game%3a%3F", "My Game:?"}, {"a+b", "a+b"},     {"%41%4a%4A", "AJJ"},
        {"100%", "100%"},                 {"%4", "%4"},       {"%zz%41", "%zzA"},
        {"%00x", std::string("\0x", 2)},  {"%C3%A9", "\xC3\xA9"},
    };
    for (const auto& [raw, decoded] : cases) EXPECT_EQ(SchemeUrl::decode(raw), decoded) << raw;
}

}  // namespace
