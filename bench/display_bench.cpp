// A link opened on a display, as a user sees it, reported and never
// asserted: from the start of the given command (the helper with a
// "zelklauncher:" link) to each top-level window's mapping, how much of it
// was black at that moment, when it first showed content, and when the
// launcher's main window (program Zelk_Launcher, class LAUNCHER) showed
// content. The programs must draw on $DISPLAY (an Xvfb is fine):
//   DISPLAY=:N ./display_bench [--timeout seconds] -- command [args...]
// The command's own programs are left running; the caller ends them.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Look {
    double black = 0;     // share of pure black pixels
    double dominant = 0;  // share of the most frequent colour
    bool read = false;
};

// The window's pixels now.
Look lookAt(Display* display, ::Window window, int width, int height) {
    Look look;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return look;
    std::map<unsigned long, long> counts;
    long black = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
            black += pixel == 0;
            ++counts[pixel];
        }
    }
    XDestroyImage(image);
    long most = 0;
    for (const auto& [pixel, count] : counts) most = std::max(most, count);
    const double all = static_cast<double>(width) * height;
    look.black = black / all;
    look.dominant = most / all;
    look.read = true;
    return look;
}

// Content: not black, and more than one colour (a page, not a background).
bool hasContent(const Look& look) { return look.read && look.black < 0.5 && look.dominant < 0.98; }

std::string programOf(Display* display, ::Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string program;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && count == 1) {
        const long pid = *reinterpret_cast<long*>(data);
        std::error_code ec;
        program = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename().string();
    }
    if (data) XFree(data);
    return program;
}

std::string classOf(Display* display, ::Window window) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return {};
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

struct Watched {
    std::string program;
    std::string className;
    int width = 0;
    int height = 0;
    bool mapped = false;
    bool contentSeen = false;
};

}  // namespace

int main(int argc, char** argv) {
    double timeout = 180;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--timeout") == 0 && first + 1 < argc) {
            timeout = std::atof(argv[++first]);
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        } else {
            break;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: DISPLAY=:N %s [--timeout seconds] -- command [args...]\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "display_bench: no display\n");
        return 2;
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    const ::Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    pid_t pid = -1;
    if (const int rc = ::posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, environ); rc != 0) {
        std::fprintf(stderr, "display_bench: cannot start %s: %s\n", argv[first], std::strerror(rc));
        return 2;
    }

    std::map<::Window, Watched> windows;
    double firstMapped = -1;
    double mainContent = -1;
    while (secondsSince(start) < timeout && mainContent < 0) {
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.event != root) continue;
            const ::Window window = event.xmap.window;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, window, &attributes)) continue;
            // Read before anything else: what the server showed as it mapped.
            const Look look = lookAt(display, window, attributes.width, attributes.height);
            const double at = secondsSince(start);
            Watched& watched = windows[window];
            watched.program = programOf(display, window);
            watched.className = classOf(display, window);
            watched.width = attributes.width;
            watched.height = attributes.height;
            watched.mapped = true;
            watched.contentSeen = hasContent(look);
            if (firstMapped < 0) firstMapped = at;
            std::printf("%7.2f s  mapped  %-16s %-10s %4dx%-4d black %3.0f %%%s\n", at, watched.program.c_str(),
                        watched.className.c_str(), watched.width, watched.height, look.black * 100,
                        watched.contentSeen ? ", content at once" : "");
            if (watched.contentSeen && watched.program == "Zelk_Launcher" && watched.className == "LAUNCHER")
                mainContent = at;
        }
        for (auto& [window, watched] : windows) {
            if (!watched.mapped || watched.contentSeen) continue;
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
                watched.mapped = false;
                continue;
            }
            if (!hasContent(lookAt(display, window, attributes.width, attributes.height))) continue;
            watched.contentSeen = true;
            const double at = secondsSince(start);
            std::printf("%7.2f s  content %-16s %-10s\n", at, watched.program.c_str(), watched.className.c_str());
            if (watched.program == "Zelk_Launcher" && watched.className == "LAUNCHER") mainContent = at;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("first window mapped after %.2f s; the launcher's main window showed content after %.2f s%s\n",
                firstMapped, mainContent, mainContent < 0 ? " (not within the time-out)" : "");
    XCloseDisplay(display);
    return 0;
}
