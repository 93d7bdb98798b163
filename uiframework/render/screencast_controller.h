#pragma once

// Keeps the engine's view size and its screencast as the browser client
// wants them: the device metrics (the only way to size a headless page)
// follow the view rectangle and scale, and the screencast runs only while
// frames are wanted (the layer is on top and something draws them), sized
// in device pixels and restarted whenever the size changes. The page keeps
// running while the stream is stopped.
//
// The engine refuses a start that reaches it while the page is between two
// documents (a new page's first navigation from its blank document): the
// answer to each start is read, and a refused stream counts as stopped, so
// the next setWanted(true) starts it again. A start the engine takes may
// still stream nothing once the document it reached is replaced: when the
// new document has painted and none of its frames came, the stream is asked
// for again, and again each second while none comes.
//
// Not thread-safe: the owner serialises every call, answers included.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ZELK::UI {

class ScreencastController {
public:
    // Called with the engine's answer to a command: refused is true for an
    // error answer.
    using Answer = std::function<void(bool refused)>;
    // Sends one DevTools command (method, params as a JSON object text) to
    // the browser's page; `answer`, when set, is to be called with its reply.
    using Send = std::function<void(const std::string& method, const std::string& params, Answer answer)>;
    using Clock = std::chrono::steady_clock;
    // How long a painted document may go without a frame before its stream
    // is asked for again.
    static constexpr std::chrono::milliseconds kFrameWait{1000};

    explicit ScreencastController(Send send);

    // The view in view pixels and its scale. A change sends the device
    // metrics and restarts a running stream at the new size.
    void setViewSize(int width, int height, float scale);
    // Starts or stops the stream; nothing is sent when it is already so.
    void setWanted(bool wanted);
    // The engine lost the page (a new one starts without metrics or stream).
    void reset();

    // The page's top document was replaced: none of its frames came yet.
    void onDocumentCommitted();
    // A frame of the current document arrived.
    void onFrame();
    // The current document painted (or finished loading): without a frame
    // of it, the stream is asked for again.
    void onDocumentPainted(Clock::time_point now);
    // Asks again, at most once per kFrameWait, while a painted document
    // still has no frame. Called periodically.
    void tick(Clock::time_point now);

    bool streaming() const { return streaming_; }
    // The newest start was refused and the stream has not been started
    // again since: the owner asks again once the page has moved on.
    bool refused() const { return refused_; }

private:
    void start();
    void stop();
    void onStartAnswered(std::uint64_t start, bool refused);
    // Stops and starts a running stream: the engine sends a frame at each start.
    void askAgain(Clock::time_point now);

    const Send send_;
    int width_ = 0;
    int height_ = 0;
    float scale_ = 0;
    bool wanted_ = false;
    bool streaming_ = false;
    bool refused_ = false;
    std::uint64_t starts_ = 0;  // numbers the starts: only the newest one's answer counts
    bool documentHasFrame_ = false;
    std::optional<Clock::time_point> documentPainted_;  // the current document's first paint
    Clock::time_point lastAsked_{};                     // the last time the stream was asked for again
};

}  // namespace ZELK::UI
