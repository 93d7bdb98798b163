/*
 * Implements the drag band for one window. Plain helpers turn a DPI into the band's height with a
 * MulDiv that rounds and test whether a screen point lies in the band. install registers a
 * MouseHooks hook that forwards every mouse event to a State. A press in the band records the
 * pointer's offset from the window's corner and activates the window. Moves then reposition the
 * window, and the release ends the drag. State is held by shared_ptr in the hook's lambda, so a
 * call from a snapshot taken before removal still finds live state.
 */
#include "platform/window_drag_band.h"

#include "platform/window_input.h"

#include <cstdint>
#include <limits>
#include <mutex>

namespace ZELK::Platform {

int mulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    // Adding half the divisor rounds halves away from zero: mulDiv(70, 120, 96) is 8400/96 = 87.5,
    // and (8400+48)/96 gives 88; with a negative sign the result is -88.
    magnitude = (magnitude + divisor / 2) / divisor;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t result = negative ? -magnitude : magnitude;
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
    return static_cast<int>(result);
}

// 70 pixels at 96 DPI, 105 at 144 DPI.
int dragBandHeight(int dpiY) { return mulDiv(70, dpiY, 96); }

bool isInDragBand(const WindowRect& rect, int x, int y, int dpiY) {
    const int right = rect.x + rect.width;
    // Both edges are inclusive, so the band covers width+1 columns and height+1 rows.
    return rect.x <= x && x <= right && rect.y <= y && y <= rect.y + dragBandHeight(dpiY);
}

struct WindowDragBand::State {
    explicit State(WindowHandle w) : window(std::move(w)) {}

    void onMouse(unsigned messageId, int x, int y) {
        std::shared_ptr<Window> target = window.lock();
        if (!target) return;
        // The DPI comes from the first event of any kind, before the lock; later DPI changes are
        // not seen.
        std::call_once(dpiRead, [&] { dpiY = target->screenMetrics().dpiY; });
        std::unique_lock<std::mutex> lock(mutex);
        switch (messageId) {
            case WindowMessageId::kLButtonDown: {
                const WindowRect rect = target->rect();
                if (!isInDragBand(rect, x, y, dpiY)) return;
                dragging = true;
                // Press at (130,40) on a window at (100,20) stores offset (30,20); a move to
                // (200,90) then places the window at (170,70).
                offsetX = x - rect.x;
                offsetY = y - rect.y;
                // Released before calling into the window so activate and setRect never run under
                // the drag mutex.
                lock.unlock();
                target->activate();
                return;
            }
            case WindowMessageId::kMouseMove: {
                if (!dragging) return;
                WindowRect rect = target->rect();
                rect.x = x - offsetX;
                rect.y = y - offsetY;
                lock.unlock();
                target->setRect(rect);
                return;
            }
            case WindowMessageId::kLButtonUp:
                // No band check here: the drag ends wherever the pointer is released.
                dragging = false;
                return;
            default:
                return;
        }
    }

    const WindowHandle window;
    std::once_flag dpiRead;
    int dpiY = 96;  // written once under dpiRead
    std::mutex mutex;  // guards the drag state below
    bool dragging = false;
    int offsetX = 0;
    int offsetY = 0;
};

std::unique_ptr<WindowDragBand> WindowDragBand::install(const WindowHandle& window) {
    auto state = std::make_shared<State>(window);
    const int id = MouseHooks::instance().add(
        [state](unsigned messageId, int x, int y) { state->onMouse(messageId, x, y); });
    return std::unique_ptr<WindowDragBand>(new WindowDragBand(id, std::move(state)));
}

WindowDragBand::~WindowDragBand() { MouseHooks::instance().remove(hookId_); }

}  // namespace ZELK::Platform
