/*
 * Computes where the close button sits and decodes its image, caching it for all callers. forScale
 * and side give the button's device size, and closeButtonNdc turns that into a rectangle in
 * normalised device coordinates. The cache keeps the first successfully decoded image and hands
 * out shared copies of its pixels.
 */
#include "uiframework/render/close_button.h"

#include "uiframework/ui_utilities.h"

// The decoder's code is compiled into this file only, with internal linkage,
// so other users of stb in the same program cannot clash with it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstdlib>

namespace ZELK::UI {

CloseButtonMetrics CloseButtonMetrics::forScale(float scale) {
    CloseButtonMetrics metrics;
    // Example: scale 1.5 gives margin 30, sizes 54 and threshold floor(1345.5) = 1345.
    metrics.scaledMargin = std::floor(metrics.margin * scale);
    metrics.scaledWidthThreshold = static_cast<int>(std::floor(metrics.widthThreshold * scale));
    metrics.scaledWideSize = static_cast<int>(std::floor(metrics.wideSize * scale));
    metrics.scaledNarrowSize = static_cast<int>(std::floor(metrics.narrowSize * scale));
    return metrics;
}

int CloseButtonMetrics::side(int clientWidth) const {
    // Example: a width of 900 exceeds 897 and takes the wide size, whatever the scale.
    return clientWidth > widthThreshold ? scaledWideSize : scaledNarrowSize;
}

NdcRect closeButtonNdc(const CloseButtonMetrics& metrics, int clientWidth, int clientHeight) {
    const float w = static_cast<float>(clientWidth);
    const float h = static_cast<float>(clientHeight);
    const float s = static_cast<float>(metrics.side(clientWidth));
    const float m = metrics.scaledMargin;
    // Example: 800 x 600 client, side 36, margin 20: left 1 - 112/800 = 0.86, right 0.95, top 1 -
    // 40/600 ≈ 0.933, bottom 1 - 112/600 ≈ 0.813; the 0.09 span is 36 of 800 pixels.
    return {1.0f - 2.0f * (s + m) / w, 1.0f - 2.0f * m / h, 1.0f - 2.0f * m / w, 1.0f - 2.0f * (s + m) / h};
}

std::string CloseButtonImageCache::imagePath() {
    return (executableFolder() / "resources/html/x_button/common-btn-icon-webview-x@2x.png").string();
}

RgbaImage decodeCloseButtonImage() {
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::string path = CloseButtonImageCache::imagePath();
    // Asking for 4 channels makes the pixels RGBA whatever the file holds; channels still reports
    // the file's own count.
    std::uint8_t* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (!pixels) {
        debugLog("close button image %s: %s\n", path.c_str(), stbi_failure_reason());
        return {};
    }
    // stbi_load allocates with malloc by default, so the pixels go back through free when the last
    // copy is dropped.
    return {std::shared_ptr<std::uint8_t>(pixels, [](std::uint8_t* p) { std::free(p); }), width, height, channels};
}

RgbaImage CloseButtonImageCache::get() {
    std::lock_guard lock(mutex_);
    // Empty pixels mark both not yet decoded and failed; decodes_ counts every attempt, failed
    // ones included.
    if (!image_.pixels) {
        image_ = decoder_();  // a failed decode leaves it empty: the next call tries again
        ++decodes_;
    }
    return image_;
}

int CloseButtonImageCache::decodeCount() const {
    std::lock_guard lock(mutex_);
    return decodes_;
}

}  // namespace ZELK::UI
