#pragma once

// Keeps the engine's view size and its screencast as the browser client
// wants them: the device metrics (the only way to size a headless page)
// follow the view rectangle and scale, and the screencast runs only while
// frames are wanted (the layer is on top and something draws them), sized
// in device pixels and restarted whenever the size changes. The page keeps
// running while the stream is stopped.
//
// Engine thread only.

#include <functional>
#include <string>

namespace ZELK::UI {

class ScreencastController {
public:
    // Sends one DevTools command (method, params as a JSON object text) to
    // the browser's page.
    using Send = std::function<void(const std::string& method, const std::string& params)>;

    explicit ScreencastController(Send send);

    // The view in view pixels and its scale. A change sends the device
    // metrics and restarts a running stream at the new size.
    void setViewSize(int width, int height, float scale);
    // Starts or stops the stream; nothing is sent when it is already so.
    void setWanted(bool wanted);
    // The engine lost the page (a new one starts without metrics or stream).
    void reset();

    bool streaming() const { return streaming_; }

private:
    void start();

    const Send send_;
    int width_ = 0;
    int height_ = 0;
    float scale_ = 0;
    bool wanted_ = false;
    bool streaming_ = false;
};

}  // namespace ZELK::UI
