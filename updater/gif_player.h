#pragma once

// The updater's loading animation: plays "loading.gif" in a window of its
// own, centred on the screen at the picture's display size, above the
// transparent host window, until the host's first 1025 hides it.
//
// Stands in for the WIC decoder and Direct2D targets: the landed GIF parser
// and GifTimeline compose each frame, which is scaled onto black and put into
// the window's X window with XPutImage (IWindowSurface::drawPixels); a window
// timer (WM_TIMER) paces the frames on the window's loop thread. Not
// emulated: device loss (an X image is never lost), the class icon.

#include "platform/message_loop.h"
#include "platform/window_timer.h"
#include "ui/gif_timeline.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ZELK::Updater {

// The picture below the working folder.
std::filesystem::path loadingPicturePath(const std::filesystem::path& workingFolder);

// Where a picture of the display size lies in a client area: centred at its
// size, or scaled down to the full width, then the full height, keeping its
// aspect.
struct PictureRect {
    float left, top, right, bottom;
};
PictureRect placePicture(int clientWidth, int clientHeight, unsigned displayWidth, unsigned displayHeight);

// The client area's pixels (0xAARRGGBB, opaque): black, with the composed
// picture scaled into its place and its transparent parts showing black.
std::vector<std::uint32_t> renderPicture(const UI::GifTimeline& timeline, int clientWidth, int clientHeight);

// Plays one GIF in one window. Everything but construction and destruction
// runs on the thread of the window's loop (the thread that called create).
class GifPlayer {
public:
    static constexpr const char* kClassName = "GifPlayer";
    static constexpr std::uint64_t kTimerId = 1;

    GifPlayer() = default;
    ~GifPlayer();
    GifPlayer(const GifPlayer&) = delete;
    GifPlayer& operator=(const GifPlayer&) = delete;

    // Makes the window (popup, owned by `parent`, titled `title`) on the
    // calling thread's loop and opens the file in it. False, leaving no
    // window, when the file cannot be read or is not a GIF (logged).
    bool create(const Platform::WindowHandle& parent, const std::filesystem::path& path, const std::string& title);
    // (Re)starts playing a file in the window: sized to the picture's
    // display size, centred on the screen, the first frame drawn, shown.
    // A window without a surface yet (made before the display's surfaces)
    // is shown at the first frame drawn once it has one.
    bool openFile(const std::filesystem::path& path);

    Platform::WindowHandle window() const;
    // Hides the window (SW_HIDE); its timer goes on.
    void hide();

private:
    void onMessage(const Platform::WindowMessage& message);
    void advanceFrame();
    void paint();
    void centre();

    std::shared_ptr<Platform::Window> window_;
    std::unique_ptr<Platform::WindowTimer> timer_;
    std::unique_ptr<UI::GifTimeline> timeline_;
    std::weak_ptr<Platform::IWindowSurface> centredOn_;  // the surface whose screen the window was centred on
    bool shown_ = false;  // playing and not hidden: the window shows once drawn
};

// The updater's start of the animation: a player for the working folder's
// picture, owned by `host`. Null, with no window left, without a display or
// when the picture is missing or unreadable.
std::unique_ptr<GifPlayer> startLoadingAnimation(const Platform::WindowHandle& host,
                                                 const std::filesystem::path& workingFolder, bool hasDisplay);

}  // namespace ZELK::Updater
