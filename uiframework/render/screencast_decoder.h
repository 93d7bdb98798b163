#pragma once

// Turns the engine's screencast frames (Page.screencastFrame events: base64
// PNG with straight alpha) into premultiplied BGRA frames on a thread of its
// own, one per browser client. The engine thread only hands the event text
// over by move; finding the frame's data, decoding and premultiplying happen
// here. Every frame is acknowledged as it arrives, so the engine captures
// and encodes the next one while this one decodes (its frames in flight are
// few: with an acknowledgement after the decode the engine waited for it).
// Newest wins: a frame still waiting when a newer one arrives is dropped.
// Frames the engine captured before the page's current document committed
// (the replaced document's) are dropped unseen. Between a commit and the new
// document's first paint the engine still captures the blank view the
// document starts from: while the owner waits for that paint, frames are
// held back (the newest kept), and those captured before the paint never
// reach the screen.
//
// Thread-safety: submit, lastFrame and stop may be called from any thread;
// the callbacks run on the decoder thread and must only post work elsewhere.

#include "uiframework/render/png_frame_decoder.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace ZELK::UI {

// What a Page.screencastFrame event carries, found by scanning its text
// (views into it); valid is false when the data or the session is missing.
struct ScreencastFrameRef {
    std::string_view data;             // base64 PNG
    int sessionId = 0;                 // the screencast's frame number to acknowledge
    std::optional<double> timestamp;   // metadata.timestamp, seconds
    // metadata.monotonicTimestamp: the capture on the clock of the page's
    // lifecycle events, seconds.
    std::optional<double> monotonicTimestamp;
    // metadata.deviceWidth and deviceHeight: the page's view, view pixels.
    std::optional<double> deviceWidth;
    std::optional<double> deviceHeight;
    bool valid = false;
};
ScreencastFrameRef findScreencastFrame(std::string_view event);

class ScreencastDecoder {
public:
    struct Callbacks {
        // The engine must be told the frame arrived: Page.screencastFrameAck.
        std::function<void(int sessionId)> acknowledge;
        // A decoded frame, also kept as lastFrame.
        std::function<void(std::shared_ptr<const BgraFrame> frame)> frameReady;
    };

    // deviceScale: device pixels per view pixel of the page; above 0, a
    // frame the engine scaled to fit the stream's size (a view of another
    // size, captured as the size changed) is refused.
    explicit ScreencastDecoder(Callbacks callbacks, float deviceScale = 0);
    ScreencastDecoder(const ScreencastDecoder&) = delete;
    ScreencastDecoder& operator=(const ScreencastDecoder&) = delete;
    ~ScreencastDecoder();

    // Takes a Page.screencastFrame event's whole text and acknowledges it.
    // False when the frame is dropped as the replaced document's.
    bool submit(std::string event);
    // The page's current document committed at this time (the lifecycle
    // events' clock, seconds): frames captured earlier are not its own.
    void setDocumentStart(double monotonicSeconds);
    // A document that has not painted yet is shown: frames are held back
    // until documentPainted.
    void holdUntilPainted();
    // The document painted first at this time (nothing: its paint is not
    // known and every frame counts): the newest held frame goes on when it
    // was captured then or later, and earlier ones are dropped from now on.
    // True when a held frame went on.
    bool documentPainted(std::optional<double> monotonicSeconds);
    // The newest decoded frame, or null before the first.
    std::shared_ptr<const BgraFrame> lastFrame() const;
    // Forgets the last frame (the view's size changed).
    void clearLastFrame();
    // Ends the thread; frames submitted later are dropped. Idempotent.
    void stop();

    // Frames decoded, dropped unseen, refused, dropped as the replaced
    // document's, and held back until a paint, for tests and the bench.
    struct Counts {
        unsigned long long decoded = 0;
        unsigned long long dropped = 0;
        unsigned long long refused = 0;
        unsigned long long replaced = 0;
        unsigned long long held = 0;
    };
    Counts counts() const;

private:
    void run();
    // Newest wins: a frame still waiting to be decoded is dropped. Under mutex_.
    void queueLocked(std::string event);

    const Callbacks callbacks_;
    const float deviceScale_;
    mutable std::mutex mutex_;  // guards the members below
    std::condition_variable wake_;
    std::optional<std::string> pending_;
    std::shared_ptr<const BgraFrame> lastFrame_;
    std::optional<double> documentStart_;
    bool awaitingPaint_ = false;
    std::optional<double> paintedFrom_;  // the current document's first paint
    std::optional<std::string> held_;    // the newest frame held back until the paint
    Counts counts_;
    bool stopping_ = false;
    std::thread thread_;  // last: starts after the members above exist
};

}  // namespace ZELK::UI
