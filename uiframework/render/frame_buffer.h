#pragma once

// Hands one image from the thread that produces it (the engine thread's
// paints, or a renderer's constructor for the close-button image) to the
// render thread: the producer copies the frame into a CPU buffer, the
// consumer uploads it into the texture when it changed since its last visit.
// Paints between two renders overwrite the buffer, so only the newest frame
// is uploaded. mutex_ guards every member; a renderer's mutex may be held
// while it is taken, never the other way round.

#include "uiframework/render/d3d11_resources.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace ZELK::UI {

class FrameBuffer {
public:
    explicit FrameBuffer(std::shared_ptr<Device> device);

    // Producer: rgba chooses DXGI_FORMAT_R8G8B8A8_UNORM (decoded images),
    // else DXGI_FORMAT_B8G8R8A8_UNORM (the engine's frames). A new size
    // makes a new texture and buffer; a null source only marks the buffer
    // changed.
    void onPaint(const void* source, int width, int height, bool rgba);
    // Consumer (render thread, context current): the texture, uploaded first
    // when the buffer changed; may be empty.
    std::shared_ptr<Texture2D> texture(const std::shared_ptr<Context>& context);
    // Always fails here (no shared textures): logs "could not open shared
    // texture!".
    void openSharedTexture(void* handle);

private:
    std::mutex mutex_;  // guards the members below
    std::shared_ptr<Texture2D> texture_;
    const std::shared_ptr<Device> device_;
    std::shared_ptr<std::uint8_t> pixels_;  // width x 4 x height bytes, malloc'd
    bool dirty_ = false;
};

}  // namespace ZELK::UI
