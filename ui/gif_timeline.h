#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/gif_file.h"

namespace ZELK::UI {

// The loading animation's playback without a window: composes the frames of
// a GIF on its logical screen step by step (disposal, background, loops) and
// says how long each step stays. One thread at a time.
class GifTimeline {
public:
    static constexpr std::chrono::milliseconds kShortestDelay{90};

    explicit GifTimeline(Gif::File file);

    struct Step {
        std::chrono::milliseconds delay;
        bool scheduleNext;  // false once the last pass ended, or for a single frame
    };
    // Disposes of the frame drawn last, draws the next one and says when the
    // following step is due. Throws Gif::FormatError for a disposal method
    // the format does not define.
    Step advance();

    // Composed picture, logical width * height pixels of 0xAARRGGBB.
    const std::vector<std::uint32_t>& picture() const { return picture_; }
    unsigned width() const { return file_.width; }
    unsigned height() const { return file_.height; }
    // The logical size corrected by the pixel aspect ratio.
    unsigned displayWidth() const;
    unsigned displayHeight() const;
    unsigned loopNumber() const { return loop_; }

private:
    void fill(const Gif::Frame& area, std::uint32_t colour);

    Gif::File file_;
    std::uint32_t background_ = 0;
    std::vector<std::uint32_t> picture_;
    std::optional<std::vector<std::uint32_t>> saved_;
    std::size_t next_ = 0;
    unsigned loop_ = 0;
    std::uint8_t lastDisposal_ = 1;
    std::optional<std::size_t> last_;  // index of the frame drawn last
};

}  // namespace ZELK::UI
