#pragma once

// Stands in for the host windows' low-level mouse hook (WH_MOUSE_LL) that
// lets a person drag a borderless window by its top band: a hook on the
// window layer's mouse hooks. A left press inside the band (the window's
// whole width, its top MulDiv(70, dpiY, 96) pixels, both bounds inclusive)
// starts a drag and brings the window to the front; each move then places
// the window under the pointer at the same offset; the release ends it,
// wherever the pointer is. The hook never swallows an event. Not emulated:
// events outside this process's windows (the X event thread sees only ours;
// a press in our window grabs the pointer, so a drag keeps its moves), the
// mouse capture call itself.

#include "platform/message_loop.h"

#include <memory>

namespace ZELK::Platform {

// MulDiv: number * numerator / denominator in 64 bits, rounded half away
// from zero; -1 for a zero denominator or a result outside int.
int mulDiv(int number, int numerator, int denominator);

// The band's height in pixels at a screen's vertical DPI.
int dragBandHeight(int dpiY);
// Whether the screen point (x, y) lies in the top band of `rect` (screen
// coordinates): left <= x <= right, top <= y <= top + band height.
bool isInDragBand(const WindowRect& rect, int x, int y, int dpiY);

// The hook for one window; removing it (destruction) ends any drag. The hook
// runs on the thread that feeds the mouse hooks (the X event thread).
class WindowDragBand {
public:
    // Installs the hook for `window`. The screen's DPI is read from the
    // window on the first event, once.
    static std::unique_ptr<WindowDragBand> install(const WindowHandle& window);
    ~WindowDragBand();
    WindowDragBand(const WindowDragBand&) = delete;
    WindowDragBand& operator=(const WindowDragBand&) = delete;

    struct State;

private:
    WindowDragBand(int hookId, std::shared_ptr<State> state) : hookId_(hookId), state_(std::move(state)) {}
    int hookId_;
    std::shared_ptr<State> state_;  // shared with the hook, which may outlive removal by one call
};

}  // namespace ZELK::Platform
