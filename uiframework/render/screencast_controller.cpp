/*
 * Drives the engine's device metrics and screencast through the send callback, tracking the view
 * size, whether frames are wanted and whether the stream runs. Starts are numbered so that only
 * the newest start's answer can mark the stream refused, and reset bumps that number to disown
 * answers from a lost page. The document callbacks record whether the current document has painted
 * and has had a frame. When it painted without one, askAgain restarts a running stream, and tick
 * repeats that at most once per kFrameWait.
 */
#include "uiframework/render/screencast_controller.h"

#include <cmath>
#include <cstdio>

namespace ZELK::UI {

ScreencastController::ScreencastController(Send send) : send_(std::move(send)) {}

void ScreencastController::setViewSize(int width, int height, float scale) {
    if (width == width_ && height == height_ && scale == scale_) {
        return;
    }
    width_ = width;
    height_ = height;
    scale_ = scale;
    char params[160];
    // For example, 800 x 600 at scale 1.25 gives
    // {"width":800,"height":600,"deviceScaleFactor":1.25,"mobile":false}.
    std::snprintf(params, sizeof params,
                  R"({"width":%d,"height":%d,"deviceScaleFactor":%.4g,"mobile":false})", width, height,
                  static_cast<double>(scale));
    send_("Emulation.setDeviceMetricsOverride", params, nullptr);
    if (streaming_) stop();
    // start returns early unless frames are wanted and the size is positive, so a size change
    // alone may only send the metrics.
    start();
}

void ScreencastController::setWanted(bool wanted) {
    wanted_ = wanted;
    if (!wanted) refused_ = false;  // nothing to ask again for
    if (wanted && !streaming_) {
        start();
    } else if (!wanted && streaming_) {
        stop();
    }
}

void ScreencastController::reset() {
    width_ = height_ = 0;
    scale_ = 0;
    streaming_ = false;
    refused_ = false;
    ++starts_;  // answers to the lost page's starts count no more
    onDocumentCommitted();
}

void ScreencastController::onDocumentCommitted() {
    documentHasFrame_ = false;
    documentPainted_.reset();
}

void ScreencastController::onFrame() { documentHasFrame_ = true; }

void ScreencastController::onDocumentPainted(Clock::time_point now) {
    if (documentPainted_) return;
    documentPainted_ = now;
    if (!documentHasFrame_) askAgain(now);
}

void ScreencastController::tick(Clock::time_point now) {
    // lastAsked_ is set only when a running stream is asked again, so the first tick after such a
    // paint compares against that ask.
    if (documentPainted_ && !documentHasFrame_ && now - lastAsked_ >= kFrameWait) askAgain(now);
}

void ScreencastController::askAgain(Clock::time_point now) {
    if (!streaming_) return;  // a stopped or refused stream starts through setWanted
    lastAsked_ = now;
    stop();
    start();
}

void ScreencastController::start() {
    if (!wanted_ || width_ <= 0 || height_ <= 0) {
        return;  // no size yet: the stream starts with the first one
    }
    // Rounded down to device pixels: an 801-pixel view at scale 1.25 asks for at most 1001.
    const int deviceWidth = static_cast<int>(std::floor(width_ * scale_));
    const int deviceHeight = static_cast<int>(std::floor(height_ * scale_));
    char params[128];
    std::snprintf(params, sizeof params, R"({"format":"png","maxWidth":%d,"maxHeight":%d})", deviceWidth,
                  deviceHeight);
    const std::uint64_t number = ++starts_;
    streaming_ = true;
    refused_ = false;
    // The answer callback captures this, so the controller must outlive every answer that send may
    // deliver.
    send_("Page.startScreencast", params, [this, number](bool refused) { onStartAnswered(number, refused); });
}

void ScreencastController::stop() {
    send_("Page.stopScreencast", "{}", nullptr);
    streaming_ = false;
}

void ScreencastController::onStartAnswered(std::uint64_t start, bool refused) {
    // An older start's answer, or one for a stream stopped since, changes nothing.
    if (!refused || start != starts_ || !streaming_) return;
    streaming_ = false;
    refused_ = true;
}

}  // namespace ZELK::UI
