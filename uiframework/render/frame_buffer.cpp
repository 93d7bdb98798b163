/*
 * Passes one image from a producer thread to the render thread. onPaint copies each frame into a
 * malloc'd CPU buffer and sets dirty_; texture uploads that buffer into the texture only while
 * dirty_ is set, then clears it. Because a size change replaces the texture and the buffer
 * together, both stay width x height, so the memcpy and copyFrom lengths agree.
 */
#include "uiframework/render/frame_buffer.h"

#include "uiframework/ui_utilities.h"

#include <cstdlib>
#include <cstring>

namespace ZELK::UI {

FrameBuffer::FrameBuffer(std::shared_ptr<Device> device) : device_(std::move(device)) {}

void FrameBuffer::onPaint(const void* source, int width, int height, bool rgba) {
    std::lock_guard lock(mutex_);
    // Negative sizes count as 0, so bytes is 0 and no buffer is allocated.
    const std::size_t bytes = static_cast<std::size_t>(width > 0 ? width : 0) * 4 * (height > 0 ? height : 0);
    // The format is chosen only when a texture is made. A later call with the same size but
    // another rgba keeps the existing texture.
    if (!texture_ || texture_->width() != width || texture_->height() != height) {
        texture_ = device_ ? device_->createTexture(width, height,
                                                    rgba ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_B8G8R8A8_UNORM,
                                                    nullptr, 0)
                           : nullptr;
        auto* memory = bytes > 0 ? static_cast<std::uint8_t*>(std::malloc(bytes)) : nullptr;
        pixels_ = memory ? std::shared_ptr<std::uint8_t>(memory, [](std::uint8_t* p) { std::free(p); }) : nullptr;
    }
    if (pixels_ && source) {
        std::memcpy(pixels_.get(), source, bytes);
    }
    dirty_ = true;
}

std::shared_ptr<Texture2D> FrameBuffer::texture(const std::shared_ptr<Context>& context) {
    std::lock_guard lock(mutex_);
    if (pixels_ && texture_ && dirty_) {
        texture_->bind(context);
        texture_->copyFrom(pixels_.get(), static_cast<unsigned>(texture_->width()) * 4,
                           static_cast<unsigned>(texture_->height()));
    }
    // Cleared even when nothing was uploaded (no texture or no buffer), so that frame waits for
    // the next paint.
    dirty_ = false;
    return texture_;
}

void FrameBuffer::openSharedTexture(void* handle) {
    std::lock_guard lock(mutex_);
    if (texture_ && texture_->sharedHandle() != handle) {
        texture_.reset();
    }
    if (!texture_) {
        texture_ = device_ ? device_->openSharedTexture(handle) : nullptr;
        if (!texture_) {
            debugLog("could not open shared texture!\n");
        }
    }
    dirty_ = true;
}

}  // namespace ZELK::UI
