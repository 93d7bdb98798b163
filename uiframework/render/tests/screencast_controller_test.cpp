/*
 * Drives ScreencastController through a send function that records each command as "method
 * params", and checks which Emulation and Page commands each call produces. The first test takes
 * one controller through sizing, wanting, resizing and a reset. The second keeps the Answer of
 * every start and replies to them, to check how refusals count. The third feeds document commits,
 * paints, frames and clock ticks, to check when a running stream is asked for again. Each step or
 * case clears the recording before acting, so only the commands of that act are compared.
 */
#include "uiframework/render/screencast_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

TEST(ScreencastController, SizesThePageAndRunsTheStreamOnlyWhileFramesAreWanted) {
    struct Step {
        const char* what;
        std::function<void(ScreencastController&)> act;
        std::vector<std::string> sent;  // "method params"
    };
    // maxWidth and maxHeight are the view size times the scale, in device pixels: 628 x 1.5 = 942
    // and 478 x 1.5 = 717, then 1000 x 1.25 = 1250 and 600 x 1.25 = 750. Steps share one
    // controller, so each expectation depends on the state left by the steps before it, and a
    // reset makes an unchanged size send both commands again.
    const Step steps[] = {
        {"wanted before any size: nothing to stream yet", [](auto& c) { c.setWanted(true); }, {}},
        {"first size at scale 1.5",
         [](auto& c) { c.setViewSize(628, 478, 1.5f); },
         {R"(Emulation.setDeviceMetricsOverride {"width":628,"height":478,"deviceScaleFactor":1.5,"mobile":false})",
          R"(Page.startScreencast {"format":"png","maxWidth":942,"maxHeight":717})"}},
        {"the same size again", [](auto& c) { c.setViewSize(628, 478, 1.5f); }, {}},
        {"wanted again", [](auto& c) { c.setWanted(true); }, {}},
        {"a new size restarts the stream in device pixels",
         [](auto& c) { c.setViewSize(1000, 600, 1.25f); },
         {R"(Emulation.setDeviceMetricsOverride {"width":1000,"height":600,"deviceScaleFactor":1.25,"mobile":false})",
          "Page.stopScreencast {}", R"(Page.startScreencast {"format":"png","maxWidth":1250,"maxHeight":750})"}},
        {"not wanted (the layer left the top)", [](auto& c) { c.setWanted(false); }, {"Page.stopScreencast {}"}},
        {"resized while stopped: metrics only",
         [](auto& c) { c.setViewSize(800, 500, 1.0f); },
         {R"(Emulation.setDeviceMetricsOverride {"width":800,"height":500,"deviceScaleFactor":1,"mobile":false})"}},
        {"wanted again", [](auto& c) { c.setWanted(true); },
         {R"(Page.startScreencast {"format":"png","maxWidth":800,"maxHeight":500})"}},
        {"the page was lost: metrics and stream anew",
         [](auto& c) {
             c.reset();
             c.setViewSize(800, 500, 1.0f);
         },
         {R"(Emulation.setDeviceMetricsOverride {"width":800,"height":500,"deviceScaleFactor":1,"mobile":false})",
          R"(Page.startScreencast {"format":"png","maxWidth":800,"maxHeight":500})"}},
    };
    std::vector<std::string> sent;
    ScreencastController controller(
        [&](const std::string& method, const std::string& params, ScreencastController::Answer) {
            // The Answer is dropped here, so no start in this test is ever answered.
            sent.push_back(method + " " + params);
        });
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Cleared for each step, so the comparison covers only what this step's action sent.
        sent.clear();
        step.act(controller);
        EXPECT_EQ(sent, step.sent);
    }
    // The last step ends with a start after the reset, so the controller reports a running stream.
    EXPECT_TRUE(controller.streaming());
}

// The engine refuses a start that reaches a page between two documents; the
// answer of the newest start decides whether the stream runs.
TEST(ScreencastController, ARefusedStartCountsAsStoppedAndIsSentAgainWhenWanted) {
    // Both strings are what the fixture's 400 x 300 size at scale 1 produces, and a resent start
    // must repeat kStart exactly.
    constexpr const char* kStart = R"(Page.startScreencast {"format":"png","maxWidth":400,"maxHeight":300})";
    constexpr const char* kMetrics =
        R"(Emulation.setDeviceMetricsOverride {"width":400,"height":300,"deviceScaleFactor":1,"mobile":false})";
    // Members are declared so that sent and starts exist before controller is built and before the
    // constructor body's calls reach the lambda. The lambda captures this, so a Fixture is used
    // only where it was constructed.
    struct Fixture {
        std::vector<std::string> sent;
        std::vector<ScreencastController::Answer> starts;  // answers of the starts sent, oldest first
        ScreencastController controller{
            [this](const std::string& method, const std::string& params, ScreencastController::Answer answer) {
                sent.push_back(method + " " + params);
                if (method == "Page.startScreencast") starts.push_back(std::move(answer));
            }};
        Fixture() {
            controller.setWanted(true);
            controller.setViewSize(400, 300, 1.0f);
        }
    };
    struct Case {
        const char* what;
        std::function<void(Fixture&)> act;
        std::vector<std::string> sentAfterwards;  // by setWanted(true) after act
        bool streaming;                           // after that
    };
    // Calling an Answer with true stands for the engine refusing that start, and false for
    // accepting it. The setWanted(true) after each act shows whether the controller still thinks a
    // start is needed. A refused newest start is resent, while the refusal of an older start, of a
    // stream stopped since, or of a page dropped by reset() is ignored.
    const Case cases[] = {
        {"an accepted start keeps running", [](Fixture& f) { f.starts.back()(false); }, {}, true},
        {"a refused start is sent again", [](Fixture& f) { f.starts.back()(true); }, {kStart}, true},
        {"an older start's refusal changes nothing",
         [](Fixture& f) {
             // Each resize restarts the stream, which leaves three starts, so front() is no longer
             // the newest.
             f.controller.setViewSize(500, 300, 1.0f);
             f.controller.setViewSize(400, 300, 1.0f);
             f.starts.front()(true);
         },
         {}, true},
        {"a refusal of a stream stopped since changes nothing",
         [](Fixture& f) {
             // setWanted(false) stops the stream, so the later setWanted(true) sends a start even
             // though the refusal itself was ignored.
             f.controller.setWanted(false);
             f.starts.back()(true);
             EXPECT_FALSE(f.controller.refused());
         },
         {kStart}, true},
        {"a refusal for the page the engine lost changes nothing",
         [](Fixture& f) {
             // After reset() no size is known, so the later setWanted(true) sends nothing and the
             // controller is not streaming.
             f.controller.reset();
             f.starts.back()(true);
         },
         {}, false},
        {"a page lost after a refusal is sized and streamed once when it is back",
         [](Fixture& f) {
             // reset() drops the refusal, and setViewSize sends the metrics and a start inside
             // act, so the following setWanted(true) has nothing left to send.
             f.starts.back()(true);
             f.controller.reset();
             f.controller.setViewSize(400, 300, 1.0f);
         },
         {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // Every fixture starts from the same two commands, so the start that act answers is the
        // one the fixture recorded.
        ASSERT_EQ(f.sent, (std::vector<std::string>{kMetrics, kStart}));
        c.act(f);
        // A refusal that counts must leave the controller not streaming until the start is resent.
        if (f.controller.refused()) {
            EXPECT_FALSE(f.controller.streaming());
        }
        f.sent.clear();
        f.controller.setWanted(true);
        EXPECT_EQ(f.sent, c.sentAfterwards);
        EXPECT_EQ(f.controller.streaming(), c.streaming);
        EXPECT_FALSE(f.controller.refused());
    }
}

// A start the engine takes may stream nothing once the document it reached
// is replaced; the new document's first paint without a frame of its own
// asks for the stream again, and so does each later second without one.
TEST(ScreencastController, APaintedDocumentWithoutFramesGetsItsStreamAskedForAgain) {
    using Clock = ScreencastController::Clock;
    constexpr const char* kStop = "Page.stopScreencast {}";
    constexpr const char* kStart = R"(Page.startScreencast {"format":"png","maxWidth":400,"maxHeight":300})";
    // Only offsets from t0 matter: tick and onDocumentPainted take points on the controller's
    // Clock.
    const Clock::time_point t0{};
    const auto wait = ScreencastController::kFrameWait;
    struct Case {
        const char* what;
        std::function<void(ScreencastController&)> act;
        std::vector<std::string> sent;
    };
    // Asking again is a stop followed by a start at the same size. In the once-per-second case the
    // ticks at wait/2 and 1.5 wait fall inside a wait and send nothing, while the tick at exactly
    // wait sends the second pair.
    const Case cases[] = {
        {"painted without a frame", [&](auto& c) { c.onDocumentPainted(t0); }, {kStop, kStart}},
        {"a frame came before the paint",
         [&](auto& c) {
             c.onFrame();
             c.onDocumentPainted(t0);
             c.tick(t0 + 5 * wait);
         },
         {}},
        {"still none a second after asking: asked again, once per second",
         [&](auto& c) {
             c.onDocumentPainted(t0);
             c.tick(t0 + wait / 2);
             c.tick(t0 + wait);
             c.tick(t0 + wait + wait / 2);
         },
         {kStop, kStart, kStop, kStart}},
        {"a frame after asking ends it",
         [&](auto& c) {
             c.onDocumentPainted(t0);
             c.onFrame();
             c.tick(t0 + 3 * wait);
         },
         {kStop, kStart}},
        {"only the first paint of a document counts",
         [&](auto& c) {
             c.onDocumentPainted(t0);
             c.onDocumentPainted(t0 + wait / 4);
         },
         {kStop, kStart}},
        {"not painted yet: nothing to ask", [&](auto& c) { c.tick(t0 + 10 * wait); }, {}},
        {"the next document waits for its own frame",
         [&](auto& c) {
             // This frame belongs to the first document. After onDocumentCommitted the tick at 2
             // wait sends nothing because the new document has not painted, and its paint at 3
             // wait finds no frame of its own.
             c.onFrame();
             c.onDocumentPainted(t0);
             c.onDocumentCommitted();
             c.tick(t0 + 2 * wait);
             c.onDocumentPainted(t0 + 3 * wait);
         },
         {kStop, kStart}},
        {"a stream not wanted is not started",
         [&](auto& c) {
             // Only the stop from setWanted(false) is sent, and the paint and tick that follow
             // start nothing.
             c.setWanted(false);
             c.onDocumentPainted(t0);
             c.tick(t0 + 2 * wait);
         },
         {kStop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> sent;
        ScreencastController controller(
            [&](const std::string& method, const std::string& params, ScreencastController::Answer) {
                sent.push_back(method + " " + params);
            });
        // Each case gets a fresh controller that is wanted, sized and past a commit, and the
        // commands of that setup are cleared before act.
        controller.setWanted(true);
        controller.setViewSize(400, 300, 1.0f);
        controller.onDocumentCommitted();
        sent.clear();
        c.act(controller);
        EXPECT_EQ(sent, c.sent);
    }
}

}  // namespace
}  // namespace ZELK::UI
