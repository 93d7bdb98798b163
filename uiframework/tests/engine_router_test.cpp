// The router's writes to the link, read back from the child's end of a
// socketpair: texts of screens and programs that are not UTF-8 still make
// well-formed frames.

#include "uiframework/engine_facade.h"
#include "uiframework/engine_router.h"
#include "uiframework/link_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

using nlohmann::json;

// The router writes to a LinkClient on one end of a socketpair, and the test reads the other end,
// so every frame the router sends can be parsed back.
class EngineRouterLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        link = std::make_unique<LinkClient>(pair[0]);
        child = pair[1];
        router.setLink(link.get());
        browser = EngineBrowser::Create(std::make_shared<EngineClient>(), "", 640, 480, 1.0);
        router.add(browser);
        // This sessionAttached frame marks the browser created and ties session S1 and target T1
        // to it; the commands in the test need that session.
        const std::string attached = json{{"zelk", "sessionAttached"},
                                          {"browser", browser->GetIdentifier()},
                                          {"sessionId", "S1"},
                                          {"kind", "page"},
                                          {"targetId", "T1"}}
                                         .dump();
        router.onFrame(attached);
        ASSERT_TRUE(browser->IsCreated());
        // Draining here drops the frames written during creation and set-up, so each test sees
        // only its own.
        frames();  // the creation and the session's set-up
    }
    void TearDown() override {
        // The router is detached before the link is destroyed, so it holds no pointer to a freed
        // link.
        router.setLink(nullptr);
        link.reset();
        ::close(child);
    }

    // Every frame written so far, each parsed strictly.
    std::vector<json> frames() {
        char buffer[65536];
        for (;;) {
            // MSG_DONTWAIT makes recv return at once when nothing is queued, so reading stops at
            // what has been written instead of blocking.
            const ssize_t n = ::recv(child, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            reader.append(buffer, static_cast<std::size_t>(n));
        }
        std::vector<json> out;
        // The reader keeps a partial frame across calls, and next yields only whole frames.
        while (std::optional<std::string_view> frame = reader.next()) {
            // With exceptions off, malformed JSON gives a discarded value, so a bad frame fails
            // the expectation below instead of throwing.
            out.push_back(json::parse(*frame, nullptr, false));
            EXPECT_FALSE(out.back().is_discarded()) << *frame;
        }
        return out;
    }

    EngineRouter router;
    std::unique_ptr<LinkClient> link;
    int child = -1;
    EngineLink::FrameReader reader;
    std::shared_ptr<EngineBrowser> browser;
};

TEST_F(EngineRouterLinkTest, TextsThatAreNotUtf8BecomeReplacementCharacters) {
    // An install path in a Latin-1 locale, a cut multi-byte character.
    const std::string raw = "C:/Jeux/caf\xe9/\xea\xb0";
    // Each bad sequence (the lone byte, and the cut character's two bytes) becomes one U+FFFD,
    // which is three bytes in UTF-8.
    const std::string replaced = "C:/Jeux/caf\xef\xbf\xbd/\xef\xbf\xbd";
    ASSERT_NO_THROW(router.evaluate(*browser, "setPath('" + raw + "')"));
    ASSERT_NO_THROW(router.navigate(*browser, "file:///" + raw + ".html"));
    ASSERT_NO_THROW(router.sendProcessMessage(*browser, "T1", ProcessMessage{"evaluateJavascript", {"id", raw, "", ""}}));
    const std::vector<json> sent = frames();
    // Each call writes exactly one frame at once, in call order.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["method"], "Runtime.evaluate");
    EXPECT_EQ(sent[0]["params"]["expression"], "setPath('" + replaced + "')");
    EXPECT_EQ(sent[1]["method"], "Page.navigate");
    EXPECT_EQ(sent[1]["params"]["url"], "file:///" + replaced + ".html");
    EXPECT_EQ(sent[2]["pm"], "evaluateJavascript");
    EXPECT_EQ(sent[2]["args"][1], replaced);
    // The link goes on working.
    router.evaluate(*browser, "'after'");
    const std::vector<json> after = frames();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["params"]["expression"], "'after'");
}

}  // namespace
}  // namespace ZELK::UI
