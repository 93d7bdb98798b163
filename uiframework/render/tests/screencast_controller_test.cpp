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
    ScreencastController controller([&](const std::string& method, const std::string& params) {
        sent.push_back(method + " " + params);
    });
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        sent.clear();
        step.act(controller);
        EXPECT_EQ(sent, step.sent);
    }
    EXPECT_TRUE(controller.streaming());
}

}  // namespace
}  // namespace ZELK::UI
