#pragma once

#include "platform/message_loop.h"

#include <optional>

namespace ZELK::TestSupport {

// A window surface that shows nothing and answers no dialog: tests derive
// from it and record the calls they watch.
class StubWindowSurface : public Platform::IWindowSurface {
public:
    void setVisible(bool) override {}
    void setMinimized(bool) override {}
    void setRect(const Platform::WindowRect&) override {}
    void bringToFront() override {}
    Platform::ScreenMetrics screenMetrics() const override { return {}; }
    std::optional<int> showConfirmationDialog(const Platform::ConfirmationTexts&) override { return std::nullopt; }
};

}  // namespace ZELK::TestSupport
