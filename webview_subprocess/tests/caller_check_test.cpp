#include "webview_subprocess/caller_check.h"

#include <gtest/gtest.h>

namespace ZELK::WebviewSubprocess::CallerCheck {
namespace {

TEST(CallerCheckTest, LocalPagesAcceptOnlyLocalScripts) {
    struct Case {
        const char* name;
        const char* top;
        const char* stack;
        bool accepted;
    };
    const char* bundleFrame = "Error\n    at BindObjectAsync (<anonymous>:12:26)\n";
    const std::string local = std::string(bundleFrame) + "    at HTMLButtonElement.onclick (file:///opt/l/page.html:3:10)";
    const std::string remote = std::string(bundleFrame) + "    at f (https://cdn.example/x.js:1:2)\n    at file:///p.html:1:1";
    const std::string evalFromRemote =
        std::string(bundleFrame) + "    at eval (eval at run (https://cdn.example/x.js:1:2), <anonymous>:1:1)";
    const std::string blobRemote = std::string(bundleFrame) + "    at blob:https://cdn.example/0a1b:1:1";
    const std::string blobLocal = std::string(bundleFrame) + "    at blob:file:///0a1b:1:1";
    const std::string madeUpHost = std::string(bundleFrame) + "    at http://zelksdkcustomscheme.local/js/kit.js:4:2";
    const std::string dataScript =
        std::string(bundleFrame) + "    at data:text/html,<button style=color:red onclick=x()>:1:30";
    const std::string messageLooksLikeUrl = "Error: https://cdn.example/x.js\n    at file:///p.html:1:1";
    const Case cases[] = {
        {"local page, local script", "file:///opt/l/page.html", local.c_str(), true},
        {"local page, remote script", "file:///opt/l/page.html", remote.c_str(), false},
        {"data page, remote script", "data:text/html,x", remote.c_str(), false},
        {"made-up host page, remote script", "http://zelksdkcustomscheme.local/p.html", remote.c_str(), false},
        {"eval from a remote script", "file:///p.html", evalFromRemote.c_str(), false},
        {"remote blob", "file:///p.html", blobRemote.c_str(), false},
        {"local blob", "file:///p.html", blobLocal.c_str(), true},
        {"made-up host script", "file:///p.html", madeUpHost.c_str(), true},
        {"data: script with colons in its text", "data:text/html,x", dataScript.c_str(), true},
        {"the error text is not a frame", "file:///p.html", messageLooksLikeUrl.c_str(), true},
        {"remote page keeps its own rule", "https://www.example.com/", remote.c_str(), true},
        {"look-alike host is remote", "http://zelksdkcustomscheme.local.example.com/", remote.c_str(), true},
    };
    for (const Case& c : cases) EXPECT_EQ(acceptCall(c.top, c.stack), c.accepted) << c.name;
    EXPECT_FALSE(isLocalUrl("http://zelksdkcustomscheme.local.example.com/"));
    EXPECT_TRUE(isLocalUrl("FILE:///x"));
}

}  // namespace
}  // namespace ZELK::WebviewSubprocess::CallerCheck
