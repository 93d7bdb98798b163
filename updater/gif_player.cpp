/*
 * Plays a GIF in a popup window. openFile parses the whole file into a GifTimeline, centre sizes
 * the window to the picture's display size and centres it on the screen, and each timer tick
 * advances the timeline and repaints. paint renders the current picture into a client-sized ARGB
 * buffer: placePicture fits it and renderPicture samples it nearest-neighbour over black. The
 * buffer goes to the window's surface, and the window is shown only after a surface has taken a
 * frame. The player owns the timer, the window and the timeline, and tears the timer down before
 * the window.
 */
#include "updater/gif_player.h"

#include "core/launcher_logger.h"
#include "platform/window_input.h"
#include "platform/window_list.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ZELK::Updater {

namespace {

namespace MessageId = Platform::WindowMessageId;

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

// A picture over opaque black: each channel times its alpha.
std::uint32_t overBlack(std::uint32_t argb) {
    const std::uint32_t alpha = argb >> 24;
    // Alpha is the top byte. Opaque pixels pass through unchanged; any other pixel has each
    // channel scaled by alpha/255 and becomes opaque. For example, 0x80FF0000 gives a red of
    // 255*128/255 = 128, so the result is 0xFF800000.
    if (alpha == 0xFF) return argb;
    auto channel = [&](int shift) { return (((argb >> shift) & 0xFF) * alpha / 255) << shift; };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace

std::filesystem::path loadingPicturePath(const std::filesystem::path& workingFolder) {
    return workingFolder / "resources" / "updater_2023.01.04.001" / "gif" / "loading.gif";
}

// The first rect centres the picture at its own size, and the two checks below then shrink it to
// fit the client area.
PictureRect placePicture(int clientWidth, int clientHeight, unsigned displayWidth, unsigned displayHeight) {
    const float width = static_cast<float>(clientWidth);
    const float height = static_cast<float>(clientHeight);
    const float pictureWidth = static_cast<float>(displayWidth);
    const float pictureHeight = static_cast<float>(displayHeight);
    PictureRect rect{(width - pictureWidth) / 2, (height - pictureHeight) / 2, 0, 0};
    rect.right = rect.left + pictureWidth;
    rect.bottom = rect.top + pictureHeight;
    // A zero display size returns the unscaled centred rect, which also keeps the aspect division
    // below from dividing by zero.
    if (displayWidth == 0 || displayHeight == 0) return rect;
    const float aspect = pictureWidth / pictureHeight;
    // The picture is too wide, so it is fitted to the client width. Client 100x50 with picture
    // 200x100 gives left -50 and aspect 2, so the rect becomes 0,0,100,50.
    if (rect.left < 0) {
        rect.left = 0;
        rect.top = (height - width / aspect) / 2;
        rect.right = width;
        rect.bottom = rect.top + width / aspect;
    }
    // The picture is too tall, which can still be true after the width fit, so it is fitted to the
    // height. Client 100x50 with picture 80x100 gives top -25 and aspect 0.8, so the rect becomes
    // 30,0,70,50.
    if (rect.top < 0) {
        rect.left = (width - height * aspect) / 2;
        rect.top = 0;
        rect.right = rect.left + height * aspect;
        rect.bottom = height;
    }
    return rect;
}

std::vector<std::uint32_t> renderPicture(const UI::GifTimeline& timeline, int clientWidth, int clientHeight) {
    // A non-positive client size yields an empty buffer, not a black one.
    if (clientWidth <= 0 || clientHeight <= 0) return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(clientWidth) * clientHeight, 0xFF000000u);
    const unsigned sourceWidth = timeline.width();
    const unsigned sourceHeight = timeline.height();
    // A timeline with no source pixels leaves the whole client area black.
    if (sourceWidth == 0 || sourceHeight == 0) return pixels;
    const PictureRect rect = placePicture(clientWidth, clientHeight, timeline.displayWidth(), timeline.displayHeight());
    const float rectWidth = rect.right - rect.left;
    const float rectHeight = rect.bottom - rect.top;
    if (rectWidth <= 0 || rectHeight <= 0) return pixels;
    const std::vector<std::uint32_t>& picture = timeline.picture();
    // The covered pixel range is rounded outward and clamped to the client area. The u/v checks
    // below then skip edge pixels whose centres fall outside the rect.
    const int firstY = std::max(0, static_cast<int>(std::floor(rect.top)));
    const int lastY = std::min(clientHeight, static_cast<int>(std::ceil(rect.bottom)));
    const int firstX = std::max(0, static_cast<int>(std::floor(rect.left)));
    const int lastX = std::min(clientWidth, static_cast<int>(std::ceil(rect.right)));
    // Each covered pixel takes the source pixel under its centre.
    for (int y = firstY; y < lastY; ++y) {
        const float v = (static_cast<float>(y) + 0.5f - rect.top) / rectHeight;
        if (v < 0 || v >= 1) continue;
        // With rect top 0, rect height 50 and a source height of 100, row y=0 gives v=0.01 and
        // sourceY 1. The min keeps float rounding from indexing past the last row.
        const unsigned sourceY = std::min(sourceHeight - 1, static_cast<unsigned>(v * static_cast<float>(sourceHeight)));
        for (int x = firstX; x < lastX; ++x) {
            const float u = (static_cast<float>(x) + 0.5f - rect.left) / rectWidth;
            if (u < 0 || u >= 1) continue;
            const unsigned sourceX = std::min(sourceWidth - 1, static_cast<unsigned>(u * static_cast<float>(sourceWidth)));
            pixels[static_cast<std::size_t>(y) * clientWidth + x] =
                overBlack(picture[static_cast<std::size_t>(sourceY) * sourceWidth + sourceX]);
        }
    }
    return pixels;
}

GifPlayer::~GifPlayer() {
    timer_.reset();  // joins the timer's thread before the window goes
    window_.reset();
}

bool GifPlayer::create(const Platform::WindowHandle& parent, const std::filesystem::path& path,
                       const std::string& title) {
    window_ = Platform::Window::create([this](const Platform::WindowMessage& message) { onMessage(message); });
    if (!window_) return false;
    Platform::WindowAttributes attributes;
    attributes.owner = parent;
    attributes.title = title;
    attributes.className = kClassName;
    attributes.style = Platform::WindowStyle::kPopup;
    Platform::WindowList::instance().setAttributes(*window_, attributes);
    timer_ = std::make_unique<Platform::WindowTimer>(window_->handle(), kTimerId);
    // On failure the timer goes first and then the window, so create leaves no window behind.
    if (!openFile(path)) {
        timer_.reset();
        window_.reset();  // the only owner: the window is destroyed
        return false;
    }
    return true;
}

bool GifPlayer::openFile(const std::filesystem::path& path) {
    // Stops ticks scheduled for the previous file; advanceFrame sets the timer again for the new
    // one.
    if (timer_) timer_->kill();
    timeline_.reset();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        log().print(1, "loading animation: cannot open %s", path.c_str());
        return false;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    try {
        // Parse errors arrive as exceptions. timeline_ then stays null, and advanceFrame and paint
        // do nothing.
        timeline_ = std::make_unique<UI::GifTimeline>(UI::Gif::parse(bytes.str()));
    } catch (const std::exception& e) {
        log().print(1, "loading animation: %s: %s", path.c_str(), e.what());
        return false;
    }
    // Without a window the file is only parsed.
    if (!window_) return true;
    centre();
    // Set before the first paint, so the paint that finds a surface also shows the window.
    shown_ = true;
    advanceFrame();
    paint();
    return true;
}

Platform::WindowHandle GifPlayer::window() const { return window_ ? window_->handle() : Platform::WindowHandle(); }

void GifPlayer::hide() {
    shown_ = false;
    if (window_) window_->hide();
}

// Requires both window_ and timeline_. It records the surface it centred on so that paint can tell
// when the surface changes.
void GifPlayer::centre() {
    const Platform::ScreenMetrics screen = window_->screenMetrics();
    const int width = static_cast<int>(timeline_->displayWidth());
    const int height = static_cast<int>(timeline_->displayHeight());
    // A 1920x1080 screen with a 200x100 picture puts the window at 860,490.
    window_->setRect({(screen.width - width) / 2, (screen.height - height) / 2, width, height});
    centredOn_ = window_->attachedSurface();
}

void GifPlayer::onMessage(const Platform::WindowMessage& message) {
    switch (message.id) {
        case MessageId::kTimer:
            // Ticks from timers with another id are ignored.
            if (message.wParam != kTimerId) return;
            advanceFrame();
            paint();
            return;
        case MessageId::kPaint:
            paint();
            return;
        default:
            return;
    }
}

void GifPlayer::advanceFrame() {
    if (!timeline_) return;
    // This step is used if advance throws.
    UI::GifTimeline::Step step{UI::GifTimeline::kShortestDelay, true};
    try {
        step = timeline_->advance();
    } catch (const std::exception& e) {
        log().print(1, "loading animation: %s", e.what());  // the timer stays set: the next step tries again
    }
    // The timer is set again only when the timeline asks for it. Otherwise playback stops on the
    // current frame.
    if (step.scheduleNext) timer_->set(step.delay);
}

void GifPlayer::paint() {
    if (!timeline_ || !window_) return;
    // Without a surface there is nothing to draw on yet: the window is shown
    // only once it is placed and drawn, so it never appears black or off
    // centre.
    std::shared_ptr<Platform::IWindowSurface> surface = window_->attachedSurface();
    if (!surface) return;
    // The window was centred on the headless screen when it was made before
    // the display's surfaces came: centre it on the real one.
    if (surface != centredOn_.lock()) centre();
    const Platform::WindowRect rect = window_->rect();
    // The picture is rendered at the window's current size, which may differ from the display
    // size.
    surface->drawPixels(rect.width, rect.height, renderPicture(*timeline_, rect.width, rect.height));
    // hide() clears shown_, so later paints keep drawing without showing the window again.
    if (shown_ && !window_->isVisible()) window_->show();
}

std::unique_ptr<GifPlayer> startLoadingAnimation(const Platform::WindowHandle& host,
                                                 const std::filesystem::path& workingFolder, bool hasDisplay) {
    // Without a display no window is made.
    if (!hasDisplay) return nullptr;
    auto player = std::make_unique<GifPlayer>();
    // A failed create has already destroyed its window.
    if (!player->create(host, loadingPicturePath(workingFolder), "Launcher")) return nullptr;
    return player;
}

}  // namespace ZELK::Updater
