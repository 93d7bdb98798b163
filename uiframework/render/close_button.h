#pragma once

// The layer's close button as every renderer places and loads it: a square
// of `side` pixels, `margin` pixels from the top and right edges of the
// client area, with the image "resources/html/x_button/
// common-btn-icon-webview-x@2x.png" beside the executable.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ZELK::UI {

// Logical sizes and their device values at one window scale.
struct CloseButtonMetrics {
    float margin = 20.0f;
    int widthThreshold = 897;  // client widths above it use wideSize
    int wideSize = 36;
    int narrowSize = 36;
    float scaledMargin = 20.0f;
    int scaledWidthThreshold = 897;
    int scaledWideSize = 36;
    int scaledNarrowSize = 36;

    // floor(value x scale) of each base value.
    static CloseButtonMetrics forScale(float scale);
    // The side for a client width (compared with the unscaled threshold).
    int side(int clientWidth) const;
};

// Corners of the square in normalised device coordinates (y up).
struct NdcRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
NdcRect closeButtonNdc(const CloseButtonMetrics& metrics, int clientWidth, int clientHeight);

// A decoded close-button image: 8-bit RGBA, straight alpha.
struct RgbaImage {
    std::shared_ptr<std::uint8_t> pixels;  // freed with free
    int width = 0;
    int height = 0;
    int channels = 0;  // as the decoder found them in the file
};

// Decodes the image file into 8-bit RGBA; empty (with a log line) when it
// is missing or not an image.
RgbaImage decodeCloseButtonImage();

// One process-wide copy of the image per renderer family. Filled once under
// a once-flag; a failed decode leaves it empty, and the next call tries
// again. Thread-safe.
class CloseButtonImageCache {
public:
    using Decoder = RgbaImage (*)();
    explicit CloseButtonImageCache(Decoder decoder = decodeCloseButtonImage) : decoder_(decoder) {}

    // The image, decoded on the first successful call; empty when the file
    // is missing or cannot be decoded.
    RgbaImage get();
    // How many times the file was decoded (read by tests).
    int decodeCount() const;

    // The path: executable folder + "/resources/html/x_button/common-btn-icon-webview-x@2x.png".
    static std::string imagePath();

private:
    const Decoder decoder_;
    // Held across the decode, so concurrent first callers decode once. Not
    // std::call_once: retrying after a failed first call (a throw) hangs
    // where pthread_once is intercepted, as under ThreadSanitizer.
    mutable std::mutex mutex_;  // guards the members below
    RgbaImage image_;
    int decodes_ = 0;
};

}  // namespace ZELK::UI
