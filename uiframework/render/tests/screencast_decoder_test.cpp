/*
 * Tests the screencast frame scanner and ScreencastDecoder on Page.screencastFrame events built
 * around real 1 x 1 PNGs. findScreencastFrame is checked on raw event text for the image data, the
 * integer session id inside params and the two metadata timestamps. The decoder tests submit
 * events and watch through a Recorder. Each frame is acknowledged as it is submitted, while
 * decoding runs on the decoder's thread, and only the frames the decoder keeps reach the ready
 * callback and lastFrame. The decoder's counters tell decoded, dropped, refused, replaced and held
 * frames apart.
 */
#include "uiframework/render/screencast_decoder.h"

#include "core/string_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// A Page.screencastFrame event as Chromium sends it, for a 1 x 1 PNG of one
// RGBA pixel captured at `captured` on the engine's monotonic clock.
std::string frameEvent(int sessionId, std::array<std::uint8_t, 4> rgba, double captured = 2144.5) {
    // The base64 PNG goes into data, with the integer session id inside params and a string one at
    // the top level, the same layout the scanner cases use.
    const std::string png = encodeRgbaPng(rgba.data(), 1, 1);
    return R"({"method":"Page.screencastFrame","params":{"data":")" + Core::StringUtil::base64Encode(png) +
           R"(","metadata":{"offsetTop":0,"pageScaleFactor":1,"deviceWidth":1,"deviceHeight":1,)"
           R"("scrollOffsetX":0,"scrollOffsetY":0,"timestamp":1765678000.25,"monotonicTimestamp":)" +
           std::to_string(captured) + R"(},"sessionId":)" + std::to_string(sessionId) + R"(},"sessionId":"4F1A2B"})";
}

TEST(ScreencastFrameScan, FindsDataSessionAndTimestampWithoutParsing) {
    struct Case {
        const char* name;
        std::string event;
        bool valid;
        const char* data;
        int sessionId;
        bool hasTimestamp;
    };
    // Only the integer sessionId inside params counts, so a string sessionId alone leaves the
    // frame invalid. Data cut off before its closing quote is invalid, and so is empty data. Key
    // order and spacing do not matter.
    const Case cases[] = {
        {"as sent", R"({"method":"Page.screencastFrame","params":{"data":"QUJD","metadata":{"timestamp":12.5},"sessionId":7},"sessionId":"AB"})",
         true, "QUJD", 7, true},
        {"top-level session first, spaces",
         R"({"sessionId": "AB", "params": {"sessionId": 42, "metadata": {}, "data": "iVBO+/=="}, "method": "Page.screencastFrame"})",
         true, "iVBO+/==", 42, false},
        {"no data", R"({"method":"Page.screencastFrame","params":{"metadata":{},"sessionId":3}})", false, "", 3, false},
        {"only the string session", R"({"params":{"data":"QUJD"},"sessionId":"12"})", false, "QUJD", 0, false},
        {"cut inside the data", R"({"params":{"sessionId":1,"data":"QUJ)", false, "", 1, false},
        {"empty data", R"({"params":{"sessionId":1,"data":""}})", false, "", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreencastFrameRef frame = findScreencastFrame(c.event);
        EXPECT_EQ(frame.valid, c.valid);
        EXPECT_EQ(frame.data, c.data);
        if (c.valid) {
            EXPECT_EQ(frame.sessionId, c.sessionId);
        }
        // The timestamp is read from metadata whether or not the frame is valid, and stays empty
        // where metadata has none.
        EXPECT_EQ(frame.timestamp.has_value(), c.hasTimestamp);
    }
    // frameEvent always carries the same wall-clock timestamp, and its monotonicTimestamp is the
    // capture time passed in.
    EXPECT_DOUBLE_EQ(*findScreencastFrame(frameEvent(1, {0, 0, 0, 0})).timestamp, 1765678000.25);
    EXPECT_DOUBLE_EQ(*findScreencastFrame(frameEvent(1, {0, 0, 0, 0}, 2150.125)).monotonicTimestamp, 2150.125);
    EXPECT_FALSE(findScreencastFrame(cases[0].event).monotonicTimestamp);
}

// What the decoder's callbacks saw, with bounded waits.
class Recorder {
public:
    void acknowledged(int sessionId) {
        std::lock_guard lock(mutex_);
        acks_.push_back(sessionId);
        changed_.notify_all();
    }
    // Runs on the decoder's thread. While hold(true) is in force it blocks there after recording,
    // for at most 10 s, so the test can submit frames while the decoder is busy.
    void ready(std::shared_ptr<const BgraFrame> frame) {
        std::unique_lock lock(mutex_);
        frames_.push_back(std::move(frame));
        changed_.notify_all();
        changed_.wait_for(lock, 10s, [this] { return !holdFrames_; });
    }
    // Returns false after 10 s if the counts are not reached, so a failing test stops at an ASSERT
    // instead of hanging.
    bool waitFor(std::size_t acks, std::size_t frames) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return acks_.size() >= acks && frames_.size() >= frames; });
    }
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        holdFrames_ = on;
        changed_.notify_all();
    }
    std::vector<int> acks() {
        std::lock_guard lock(mutex_);
        return acks_;
    }
    std::vector<std::shared_ptr<const BgraFrame>> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    ScreencastDecoder::Callbacks callbacks() {
        return {[this](int id) { acknowledged(id); }, [this](std::shared_ptr<const BgraFrame> f) { ready(std::move(f)); }};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> acks_;
    std::vector<std::shared_ptr<const BgraFrame>> frames_;
    bool holdFrames_ = false;
};

TEST(ScreencastDecoder, DecodesPremultipliedAcknowledgesAndKeepsTheLastFrame) {
    // Declared before the decoder, so the recorder outlives it and the callbacks that point into
    // the recorder.
    Recorder recorder;
    ScreencastDecoder decoder(recorder.callbacks());
    // Half-transparent red in RGBA becomes BGRA with the colour multiplied by alpha: 255 x 128 /
    // 255 = 128 in the red slot, which gives {0, 0, 128, 128}.
    decoder.submit(frameEvent(5, {255, 0, 0, 128}));
    ASSERT_TRUE(recorder.waitFor(1, 1));
    EXPECT_EQ(recorder.acks(), std::vector<int>{5});
    const auto frame = recorder.frames().at(0);
    ASSERT_EQ(frame->width, 1);
    EXPECT_EQ(frame->pixels, (std::vector<std::uint8_t>{0, 0, 128, 128}));
    // lastFrame compares equal to the shared pointer the callback received.
    EXPECT_EQ(decoder.lastFrame(), frame);
    decoder.clearLastFrame();
    EXPECT_EQ(decoder.lastFrame(), nullptr);
}

TEST(ScreencastDecoder, TheNewestFrameWinsAndEveryFrameIsAcknowledgedAsItArrives) {
    Recorder recorder;
    ScreencastDecoder decoder(recorder.callbacks());
    recorder.hold(true);  // the decoder thread stays in the first frame's callback
    decoder.submit(frameEvent(1, {255, 0, 0, 255}));
    // Frame 1 is now inside the held callback, so frames 2 and 3 wait in the decoder.
    ASSERT_TRUE(recorder.waitFor(1, 1));
    decoder.submit(frameEvent(2, {0, 255, 0, 255}));
    decoder.submit(frameEvent(3, {0, 0, 255, 255}));  // replaces frame 2 unseen
    // The engine captures the next frames while the decoder is busy.
    EXPECT_EQ(recorder.acks(), (std::vector<int>{1, 2, 3}));
    recorder.hold(false);
    // After the release only frame 3 is delivered, so three acknowledgements go with two frames,
    // and frame 2 counts as dropped.
    ASSERT_TRUE(recorder.waitFor(3, 2));
    EXPECT_EQ(recorder.acks(), (std::vector<int>{1, 2, 3}));
    const auto frames = recorder.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255}));  // blue, as BGRA
    EXPECT_EQ(decoder.counts().decoded, 2u);
    EXPECT_EQ(decoder.counts().dropped, 1u);
}

TEST(ScreencastDecoder, ABrokenFrameIsAcknowledgedButNeverPainted) {
    Recorder recorder;
    ScreencastDecoder decoder(recorder.callbacks());
    // The decoder refuses this data instead of painting it, and counts it under refused.
    decoder.submit(R"({"method":"Page.screencastFrame","params":{"data":"bm90IGEgcG5n","sessionId":9},"sessionId":"A"})");
    ASSERT_TRUE(recorder.waitFor(1, 0));
    // Acknowledged as it arrived; decoded (and refused) before the next comes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waiting for the refusal keeps frame 10 from arriving while frame 9 is still pending, where
    // it would replace frame 9 and count as dropped instead.
    while (decoder.counts().refused == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    decoder.submit(frameEvent(10, {1, 2, 3, 255}));
    ASSERT_TRUE(recorder.waitFor(2, 1));
    EXPECT_EQ(recorder.acks(), (std::vector<int>{9, 10}));
    EXPECT_EQ(recorder.frames().size(), 1u);
    EXPECT_EQ(decoder.counts().refused, 1u);
}

// Frames the engine captured before the current document committed show the
// document it replaced: acknowledged, never painted.
TEST(ScreencastDecoder, FramesOfTheReplacedDocumentAreDropped) {
    Recorder recorder;
    ScreencastDecoder decoder(recorder.callbacks());
    // submit returns whether the frame goes on to decoding. Before any document start is set, a
    // capture at 100.0 is taken.
    EXPECT_TRUE(decoder.submit(frameEvent(1, {255, 0, 0, 255}, 100.0)));
    ASSERT_TRUE(recorder.waitFor(1, 1));
    // Captures before 200.0 now belong to the replaced document. A frame at 199.9 is acknowledged
    // and dropped, and one at 200.0 is taken because the bound is inclusive.
    decoder.setDocumentStart(200.0);
    EXPECT_FALSE(decoder.submit(frameEvent(2, {255, 0, 0, 255}, 199.9)));
    EXPECT_TRUE(decoder.submit(frameEvent(3, {0, 255, 0, 255}, 200.0)));
    ASSERT_TRUE(recorder.waitFor(3, 2));
    EXPECT_EQ(recorder.acks(), (std::vector<int>{1, 2, 3}));
    const auto frames = recorder.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1]->pixels, (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(decoder.counts().replaced, 1u);
    // A frame without a capture time is taken.
    EXPECT_TRUE(decoder.submit(
        R"({"method":"Page.screencastFrame","params":{"data":"bm90IGEgcG5n","sessionId":4},"sessionId":"A"})"));
}

// Until the document paints, the engine captures the empty view it starts
// from: those frames are held back, the newest kept, and go on only when
// captured at or after the paint.
TEST(ScreencastDecoder, FramesBeforeTheDocumentsFirstPaintNeverReachTheScreen) {
    struct Case {
        const char* name;
        double heldCapture;               // the newest frame held back
        std::optional<double> paintedAt;  // nothing: the paint time is not known
        bool heldGoesOn;
    };
    // With the paint at 300.0, a held capture at 299.9 is dropped and one at 300.0 goes on. An
    // unknown paint time lets the held frame go on.
    const Case cases[] = {
        {"captured before the paint", 299.9, 300.0, false},
        {"captured at the paint", 300.0, 300.0, true},
        {"paint time not known", 250.0, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        ScreencastDecoder decoder(recorder.callbacks());
        decoder.holdUntilPainted();
        EXPECT_FALSE(decoder.submit(frameEvent(1, {237, 238, 246, 255}, 200.0)));
        EXPECT_FALSE(decoder.submit(frameEvent(2, {0, 0, 255, 255}, c.heldCapture)));
        // documentPainted returns whether the held frame was passed on.
        EXPECT_EQ(decoder.documentPainted(c.paintedAt), c.heldGoesOn);
        EXPECT_FALSE(decoder.documentPainted(c.paintedAt)) << "a second paint changes nothing";
        // From the paint on, earlier captures are dropped and later ones shown.
        EXPECT_EQ(decoder.submit(frameEvent(3, {1, 1, 1, 255}, 299.0)), !c.paintedAt.has_value());
        EXPECT_TRUE(decoder.submit(frameEvent(4, {0, 255, 0, 255}, 301.0)));
        ASSERT_TRUE(recorder.waitFor(4, 1));
        const auto last = [&] { return decoder.lastFrame() ? decoder.lastFrame()->pixels : std::vector<std::uint8_t>{}; };
        // Frames reach lastFrame on the decoder's thread, so the test polls for up to about a
        // second for frame 4 instead of reading it at once.
        for (int i = 0; i < 200 && last() != std::vector<std::uint8_t>{0, 255, 0, 255}; ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_EQ(last(), (std::vector<std::uint8_t>{0, 255, 0, 255}));
        for (const auto& frame : recorder.frames())
            EXPECT_NE(frame->pixels, (std::vector<std::uint8_t>{237, 238, 246, 255})) << "the empty view was shown";
        EXPECT_EQ(recorder.acks(), (std::vector<int>{1, 2, 3, 4}));
        // Frames 1 and 2 were both held, and only the newer one could go on.
        EXPECT_EQ(decoder.counts().held, 2u);
    }
    // A new document holds its frames again, and drops the old one's held frame.
    Recorder recorder;
    ScreencastDecoder decoder(recorder.callbacks());
    decoder.holdUntilPainted();
    EXPECT_FALSE(decoder.submit(frameEvent(1, {9, 9, 9, 255}, 10.0)));
    // The second call stands for a new document, so the frame held at 10.0 is dropped. A paint at
    // 5.0, which that frame would otherwise pass, then sends nothing.
    decoder.holdUntilPainted();
    EXPECT_FALSE(decoder.documentPainted(5.0)) << "the held frame was the replaced document's";
}

TEST(ScreencastDecoder, FramesAfterStopAreDropped) {
    Recorder recorder;
    ScreencastDecoder decoder(recorder.callbacks());
    // After stop, a submitted frame is neither acknowledged nor kept, and a second stop is
    // accepted.
    decoder.stop();
    decoder.submit(frameEvent(1, {1, 2, 3, 255}));
    decoder.stop();
    EXPECT_TRUE(recorder.acks().empty());
    EXPECT_EQ(decoder.lastFrame(), nullptr);
}

}  // namespace
}  // namespace ZELK::UI
