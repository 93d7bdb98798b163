/*
 * Composes a GIF's frames onto one picture the size of the logical screen, one frame per advance
 * call. The constructor fills the picture with the global palette's background colour. advance
 * first undoes the previous frame by its disposal: it paints the background over that frame's
 * area, or restores the copy saved before the frame was drawn. It then paints the next frame's
 * opaque pixels and returns the delay. Frames wrap around, loop_ counts passes, and scheduling
 * stops once the file's loop count has been played.
 */
#include "ui/gif_timeline.h"

#include <algorithm>

namespace ZELK::UI {

GifTimeline::GifTimeline(Gif::File file) : file_(std::move(file)) {
    // Without a global palette, or with a background index beyond it, the background stays 0.
    if (file_.globalPalette && file_.backgroundIndex < file_.globalPalette->size()) {
        background_ = (*file_.globalPalette)[file_.backgroundIndex];
    }
    picture_.assign(std::size_t{file_.width} * file_.height, background_);
}

unsigned GifTimeline::displayWidth() const {
    if (file_.pixelAspect == 0) return file_.width;
    // The GIF ratio is (value + 15) / 64, so 49 gives 1.0. Wide pixels (ratio > 1) keep the width
    // and shrink the height; narrow pixels shrink the width. Example: 17 gives 32/64 = 0.5, so a
    // width of 200 shows as 100.
    const float ratio = (static_cast<float>(file_.pixelAspect) + 15.0f) / 64.0f;
    return ratio > 1.0f ? file_.width : static_cast<unsigned>(static_cast<float>(file_.width) * ratio);
}

unsigned GifTimeline::displayHeight() const {
    if (file_.pixelAspect == 0) return file_.height;
    const float ratio = (static_cast<float>(file_.pixelAspect) + 15.0f) / 64.0f;
    // Example: 113 gives 128/64 = 2, so a height of 100 shows as 50.
    return ratio > 1.0f ? static_cast<unsigned>(static_cast<float>(file_.height) / ratio) : file_.height;
}

void GifTimeline::fill(const Gif::Frame& area, std::uint32_t colour) {
    // The area is clipped to the logical screen, so a frame that reaches past it fills only the
    // visible part.
    const unsigned right = std::min<unsigned>(file_.width, area.left + area.width);
    const unsigned bottom = std::min<unsigned>(file_.height, area.top + area.height);
    for (unsigned y = area.top; y < bottom; ++y) {
        for (unsigned x = area.left; x < right; ++x) picture_[std::size_t{y} * file_.width + x] = colour;
    }
}

GifTimeline::Step GifTimeline::advance() {
    // With no frames nothing is drawn and no further step is asked for.
    if (file_.frames.empty()) return {kShortestDelay, false};
    // lastDisposal_ starts at 1, so the first call skips both restore steps below.
    if (lastDisposal_ > 3) throw Gif::FormatError("unknown GIF disposal method");
    // Disposal 2 paints the background over the previous frame's rectangle only.
    if (last_ && lastDisposal_ == 2) fill(file_.frames[*last_], background_);
    // Disposal 3 puts back the picture saved before the previous frame was drawn.
    if (last_ && lastDisposal_ == 3 && saved_) picture_ = *saved_;

    const Gif::Frame& frame = file_.frames[next_];
    const std::uint8_t disposal = frame.disposal.value_or(0);
    // The copy is taken before this frame is drawn, so the next call can undo it.
    if (disposal == 3) saved_ = picture_;
    // Each pass starts from a plain background and is counted, so loop_ is 1 while the first pass
    // plays.
    if (next_ == 0) {
        std::fill(picture_.begin(), picture_.end(), background_);
        ++loop_;
    }
    const Gif::Palette& palette =
        frame.localPalette.empty() && file_.globalPalette ? *file_.globalPalette : frame.localPalette;
    for (unsigned y = 0; y < frame.height && frame.top + y < file_.height; ++y) {
        for (unsigned x = 0; x < frame.width && frame.left + x < file_.width; ++x) {
            const std::uint8_t index = frame.indices[std::size_t{y} * frame.width + x];
            // Transparent pixels and indexes beyond the palette leave the composed pixel as it
            // was.
            if (frame.transparentIndex == index || index >= palette.size()) continue;
            picture_[std::size_t{frame.top + y} * file_.width + frame.left + x] = palette[index];
        }
    }
    last_ = next_;
    lastDisposal_ = disposal;
    next_ = (next_ + 1) % file_.frames.size();

    const std::chrono::milliseconds delay =
        std::max(kShortestDelay, std::chrono::milliseconds(10 * frame.delay.value_or(0)));
    // Example with loopCount 2: loop_ reaches 3 on the third pass, and after that pass's last
    // frame next_ wraps to 0, so three passes play. A loop count of 0, or none, never ends.
    const bool ended = file_.loopCount.value_or(0) != 0 && next_ == 0 && loop_ == *file_.loopCount + 1u;
    // A single frame is drawn once and never rescheduled.
    return {delay, !ended && file_.frames.size() > 1};
}

}  // namespace ZELK::UI
