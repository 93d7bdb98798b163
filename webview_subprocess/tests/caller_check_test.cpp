/*
 * Checks CallerCheck::acceptCall over a table of top-document URLs and V8 stack texts, then the
 * frame limit, an empty evaluate source and isLocalUrl. By the cases, a local top document (file:,
 * the scheme's own host, a data: page's own address) accepts a call only when the frame that began
 * the run is that local code or code carrying the given evaluate source. Runs begun by remote
 * scripts, builtins, schedulers, eval, data: or blob: scripts are refused. Remote top documents
 * are accepted whatever the stack, and an empty top URL is refused.
 */
#include "webview_subprocess/caller_check.h"

#include <gtest/gtest.h>

#include <string>

namespace ZELK::WebviewSubprocess::CallerCheck {
namespace {

// This has the shape newEvaluateSource produces: the prefix and 32 hex digits.
constexpr const char* kSource = "zelk-evaluate-0123456789abcdef0123456789abcdef";

// Stacks as V8 writes them for window.BindObjectAsync's new Error().stack,
// the bridge's own frame first.
std::string stack(const std::string& frames) {
    // The "Error" line and the bridge's own frame always come first. An empty argument gives a
    // stack holding only the bridge frame.
    return "Error\n    at BindObjectAsync (<anonymous>:12:26)" + (frames.empty() ? "" : "\n" + frames);
}

TEST(CallerCheckTest, LocalPagesAcceptOnlyCallsTheirOwnCodeBegan) {
    struct Case {
        const char* name;
        const char* top;
        std::string stack;
        bool accepted;
    };
    const std::string source = kSource;
    const std::string dataPage = "data:text/html,<button style=color:red onclick=x()>";
    // The last frame of each stack is the one that began the run, and the expectation turns on it.
    const Case cases[] = {
        {"local script", "file:///opt/l/page.html",
         stack("    at HTMLButtonElement.onclick (file:///opt/l/page.html:3:10)"), true},
        {"an evaluated script's listener", "file:///opt/l/page.html",
         stack("    at HTMLButtonElement.<anonymous> (" + source + ":1:80)"), true},
        {"evaluated code run by a local script", "file:///p.html",
         stack("    at go (" + source + ":1:5)\n    at Array.forEach (<anonymous>)\n    at file:///p.html:9:3"), true},
        {"made-up host script", "file:///p.html", stack("    at http://zelksdkcustomscheme.local/js/kit.js:4:2"), true},
        {"scheme script", "http://zelksdkcustomscheme.local/p.html",
         stack("    at zelksdkcustomscheme://resources/js/kit.js:4:2"), true},
        {"a path with parentheses", "file:///p.html", stack("    at f (file:///home/u/Games%20(x)/p.html:1:2)"), true},
        {"remote script", "file:///opt/l/page.html", stack("    at f (https://cdn.example/x.js:1:2)\n    at file:///p.html:1:1"),
         false},
        {"remote script in a made-up host page", "http://zelksdkcustomscheme.local/p.html",
         stack("    at f (https://cdn.example/x.js:1:2)"), false},
        {"eval from a remote script", "file:///p.html",
         stack("    at eval (eval at run (https://cdn.example/x.js:1:2), <anonymous>:1:1)\n    at file:///p.html:1:1"), false},
        // A scheduler runs the bridge itself: no frame but its own.
        {"setTimeout(BindObjectAsync, 0, x)", "file:///p.html", stack(""), false},
        {"a builtin began the run", "file:///p.html", stack("    at Array.forEach (<anonymous>)"), false},
        {"setTimeout(\"...\")", "file:///p.html", stack("    at <anonymous>:1:1"), false},
        {"eval run by a promise", "file:///p.html",
         stack("    at eval (eval at <anonymous> (unknown source), <anonymous>:1:1)\n    at eval (<anonymous>)"), false},
        {"a data: script", "file:///p.html", stack("    at data:text/javascript,BindObjectAsync('x'):1:1"), false},
        {"a blob: script", "http://zelksdkcustomscheme.local/p.html",
         stack("    at blob:http://zelksdkcustomscheme.local/0a1b:1:1"), false},
        {"another page's evaluate source", "file:///p.html",
         stack("    at HTMLButtonElement.<anonymous> (zelk-evaluate-ffffffffffffffffffffffffffffffff:1:80)"), false},
        {"a source written into a name", "file:///p.html",
         stack("    at x (" + source + ":1:1) (<anonymous>:1:1)"), false},
        {"a local address written into a name", "file:///p.html", stack("    at x (file:///p.html:1:1) (<anonymous>)"),
         false},
        {"the error text is not a frame", "file:///p.html",
         "Error: https://cdn.example/x.js\n    at BindObjectAsync (<anonymous>:1:1)\n    at file:///p.html:1:1", true},
        {"a data page's own inline code", dataPage.c_str(),
         stack("    at HTMLButtonElement.onclick (" + dataPage + ":1:30)"), true},
        {"an unknown top document is not a remote page", "", stack(""), false},
        {"remote page keeps its own rule", "https://www.example.com/", stack(""), true},
        {"look-alike host is remote", "http://zelksdkcustomscheme.local.example.com/",
         stack("    at f (https://cdn.example/x.js:1:2)"), true},
    };
    // A failing case is reported by its name.
    for (const Case& c : cases) EXPECT_EQ(acceptCall(c.top, c.stack, kSource), c.accepted) << c.name;

    // A stack as long as the limit may have lost its beginning.
    std::string deep;
    // deep holds kStackFrameLimit - 1 local frames. With the final local frame the callers reach
    // the limit, and the stack is refused although every frame is local.
    for (int i = 1; i < kStackFrameLimit; ++i) deep += "    at f (file:///p.html:1:" + std::to_string(i) + ")\n";
    EXPECT_FALSE(acceptCall("file:///p.html", stack(deep + "    at file:///p.html:2:1"), kSource));
    // The same shape with only two frames is accepted, so the refusal above comes from length
    // alone.
    EXPECT_TRUE(acceptCall("file:///p.html", stack("    at f (file:///p.html:1:1)\n    at file:///p.html:2:1"), kSource));
    // Without a source, evaluated code is not told apart.
    EXPECT_FALSE(acceptCall("file:///p.html", stack("    at x (" + std::string(kSource) + ":1:1)"), ""));

    // The host must match exactly, not as a prefix, while the scheme is compared without regard to
    // case.
    EXPECT_FALSE(isLocalUrl("http://zelksdkcustomscheme.local.example.com/"));
    EXPECT_TRUE(isLocalUrl("FILE:///x"));
}

}  // namespace
}  // namespace ZELK::WebviewSubprocess::CallerCheck
