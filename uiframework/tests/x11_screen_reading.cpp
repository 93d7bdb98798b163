/*
 * Reads back what a private X server shows, through Xlib, XFixes and XTest: one pixel of a window,
 * the cursor image shown now, and the image the server shows for a given font cursor.
 * fontCursorImage maps a temporary window, moves the pointer over it with XTest, and polls with
 * eventually until the pointer is over that window and XFixes yields an image. eventually is the
 * shared polling helper for all of these.
 */
#include "uiframework/tests/x11_screen_reading.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <thread>

namespace ZELK::UI::Testing {

unsigned long pixelAt(Display* display, unsigned long window, int x, int y) {
    // A 1×1 read from the server; null when the point or window cannot be read, hence ~0, which no
    // value masked to 24 bits can equal.
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

std::vector<unsigned long> shownCursor(Display* display) {
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) return {};
    // Width and height are appended so that a 16×32 and a 32×16 cursor compare unequal.
    std::vector<unsigned long> pixels(image->pixels, image->pixels + image->width * image->height);
    pixels.push_back(image->width);
    pixels.push_back(image->height);
    XFree(image);
    return pixels;
}

std::vector<unsigned long> fontCursorImage(Display* display, unsigned shape) {
    XSetWindowAttributes attributes{};
    // Override-redirect keeps any window manager from moving or reframing it, so it sits exactly
    // at x,y.
    attributes.override_redirect = True;
    const int screen = DefaultScreen(display);
    const int x = DisplayWidth(display, screen) - 40;
    const int y = DisplayHeight(display, screen) - 40;
    const ::Window window = XCreateWindow(display, DefaultRootWindow(display), x, y, 40, 40, 0, CopyFromParent,
                                          InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    const Cursor cursor = XCreateFontCursor(display, shape);
    XDefineCursor(display, window, cursor);
    XMapRaised(display, window);
    XTestFakeMotionEvent(display, screen, x + 20, y + 20, CurrentTime);
    XSync(display, False);
    std::vector<unsigned long> image;
    // Shown once the pointer is over the mapped window.
    eventually(
        [&] {
            ::Window root = 0, child = 0;
            int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
            unsigned mask = 0;
            XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                          &mask);
            image = shownCursor(display);
            // Only an image taken while the pointer is over this window is the font cursor's own.
            return child == window && !image.empty();
        },
        std::chrono::seconds(2));
    XDestroyWindow(display, window);
    XFreeCursor(display, cursor);
    XSync(display, False);
    return image;
}

bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last try at the deadline, so a condition met during the final sleep still counts.
    return predicate();
}

}  // namespace ZELK::UI::Testing
