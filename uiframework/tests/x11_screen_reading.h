#pragma once

// Reading a private X server back as a person sees the screen, for the x11
// suites: a window's pixels and the cursor shown.

#include <chrono>
#include <functional>
#include <vector>

typedef struct _XDisplay Display;

namespace ZELK::UI::Testing {

// The pixel at an X window's point as 0xRRGGBB; ~0 when it cannot be read.
unsigned long pixelAt(Display* display, unsigned long window, int x, int y);
// The cursor the server shows now: its pixels, then its width and height;
// empty when it cannot be read.
std::vector<unsigned long> shownCursor(Display* display);
// What the server shows for an X font cursor (an XC_ shape), over a window of
// `display`'s own at the screen's bottom-right corner; the pointer is left
// there. Font cursors are sized by the Xft.dpi the connection found.
std::vector<unsigned long> fontCursorImage(Display* display, unsigned shape);
// Polls `predicate` every 50 ms for up to `limit`: a loaded machine's time.
bool eventually(const std::function<bool()>& predicate,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace ZELK::UI::Testing
