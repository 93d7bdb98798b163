/*
 * Runs one thread per decoder that takes the single pending event, finds its base64 PNG by
 * scanning the text, decodes and premultiplies it, and publishes the result as lastFrame and
 * through frameReady. submit acknowledges each frame at once, then drops, holds or queues it.
 * holdUntilPainted and documentPainted open and close the holding window. All shared state is
 * guarded by mutex_.
 */
#include "uiframework/render/screencast_decoder.h"

#include "core/string_util.h"
#include "uiframework/ui_utilities.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace ZELK::UI {

namespace {

// The value after the first `"key":` whose first character satisfies
// `accept`; the event's strings hold no escaped quotes in these places.
std::string_view valueAfter(std::string_view text, std::string_view key, bool (*accept)(char)) {
    // Tries each occurrence of key in turn. In {"sessionId":"x",..."sessionId":7} with isDigit,
    // the first match is skipped because a quote fails the test, and the view starting at 7 is
    // returned; it runs to the end of the text.
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(key, from);
        if (at == std::string_view::npos) {
            return {};
        }
        std::size_t i = at + key.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == ':')) {
            ++i;
        }
        if (i < text.size() && accept(text[i])) {
            return text.substr(i);
        }
        from = at + key.size();
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberStart(char c) { return isDigit(c) || c == '-'; }
bool isQuote(char c) { return c == '"'; }

std::optional<double> numberAfter(std::string_view text, std::string_view key) {
    const std::string_view value = valueAfter(text, key, isNumberStart);
    if (value.empty()) return std::nullopt;
    // strtod needs a terminated text; the number is short.
    const std::string number(value.substr(0, std::min<std::size_t>(value.size(), 32)));
    return std::strtod(number.c_str(), nullptr);
}

}  // namespace

ScreencastFrameRef findScreencastFrame(std::string_view event) {
    ScreencastFrameRef frame;
    const std::string_view data = valueAfter(event, "\"data\"", isQuote);
    if (data.empty()) {
        return frame;
    }
    // The data runs from after its opening quote to the next quote; an unclosed string leaves the
    // frame invalid.
    const std::size_t end = data.find('"', 1);
    if (end == std::string_view::npos) {
        return frame;
    }
    // data is set before the session check, so a frame with no usable sessionId keeps its data but
    // stays invalid.
    frame.data = data.substr(1, end - 1);
    // The top-level "sessionId" is a string; the screencast's is a number.
    const std::string_view session = valueAfter(event, "\"sessionId\"", isDigit);
    if (session.empty() ||
        std::from_chars(session.data(), session.data() + session.size(), frame.sessionId).ec != std::errc()) {
        return frame;
    }
    frame.timestamp = numberAfter(event, "\"timestamp\"");
    frame.monotonicTimestamp = numberAfter(event, "\"monotonicTimestamp\"");
    frame.deviceWidth = numberAfter(event, "\"deviceWidth\"");
    frame.deviceHeight = numberAfter(event, "\"deviceHeight\"");
    frame.valid = !frame.data.empty();
    return frame;
}

ScreencastDecoder::ScreencastDecoder(Callbacks callbacks, float deviceScale)
    : callbacks_(std::move(callbacks)), deviceScale_(deviceScale), thread_([this] { run(); }) {}

ScreencastDecoder::~ScreencastDecoder() {
    stop();
}

void ScreencastDecoder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // When called from the decoder thread itself, for example from a callback, stop only sets the
    // flag, and run returns at its next wait.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

bool ScreencastDecoder::submit(std::string event) {
    const ScreencastFrameRef frame = findScreencastFrame(event);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
    }
    // Acknowledged outside the lock and before any dropping, so the engine can capture the next
    // frame even when this one is dropped below.
    if (frame.sessionId != 0 && callbacks_.acknowledge) {
        callbacks_.acknowledge(frame.sessionId);
    }
    {
        std::lock_guard lock(mutex_);
        // Checked again because stop may have run while the acknowledgement was being sent.
        if (stopping_) {
            return false;
        }
        // Example: with documentStart_ at 10.0, a frame captured at 9.8 belongs to the replaced
        // document and counts as replaced. A frame without monotonicTimestamp is never dropped
        // here.
        if (frame.monotonicTimestamp && ((documentStart_ && *frame.monotonicTimestamp < *documentStart_) ||
                                         (paintedFrom_ && *frame.monotonicTimestamp < *paintedFrom_))) {
            ++counts_.replaced;
            return false;
        }
        if (awaitingPaint_) {
            // Only the newest held frame is kept, and the one it displaces counts as dropped. A
            // held frame also returns false, though documentPainted may still pass it on.
            if (held_) ++counts_.dropped;
            held_ = std::move(event);
            ++counts_.held;
            return false;
        }
        queueLocked(std::move(event));
    }
    wake_.notify_one();
    return true;
}

void ScreencastDecoder::queueLocked(std::string event) {
    // A pending event the thread has not yet taken is overwritten.
    if (pending_) {
        ++counts_.dropped;
    }
    pending_ = std::move(event);
}

void ScreencastDecoder::setDocumentStart(double monotonicSeconds) {
    std::lock_guard lock(mutex_);
    documentStart_ = monotonicSeconds;
}

void ScreencastDecoder::holdUntilPainted() {
    std::lock_guard lock(mutex_);
    awaitingPaint_ = true;
    // Cleared so that the previous document's paint time does not filter the new document's
    // frames.
    paintedFrom_.reset();
    held_.reset();  // the replaced document's
}

bool ScreencastDecoder::documentPainted(std::optional<double> monotonicSeconds) {
    {
        std::lock_guard lock(mutex_);
        // Only the first call after holdUntilPainted acts. A null monotonicSeconds leaves no paint
        // filter at all.
        if (!awaitingPaint_ || stopping_) {
            return false;
        }
        awaitingPaint_ = false;
        paintedFrom_ = monotonicSeconds;
        std::optional<std::string> held = std::exchange(held_, std::nullopt);
        if (!held) {
            return false;
        }
        const std::optional<double> captured = findScreencastFrame(*held).monotonicTimestamp;
        // Example: with a paint at 10.2, a held frame captured at 10.1 shows the blank view and is
        // dropped, while one captured at 10.2 goes on.
        if (monotonicSeconds && captured && *captured < *monotonicSeconds) {
            ++counts_.replaced;  // the blank view before the paint
            return false;
        }
        queueLocked(std::move(*held));
    }
    wake_.notify_one();
    return true;
}

std::shared_ptr<const BgraFrame> ScreencastDecoder::lastFrame() const {
    std::lock_guard lock(mutex_);
    return lastFrame_;
}

void ScreencastDecoder::clearLastFrame() {
    std::lock_guard lock(mutex_);
    lastFrame_.reset();
}

ScreencastDecoder::Counts ScreencastDecoder::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void ScreencastDecoder::run() {
    while (true) {
        std::string event;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            // Stopping wins over a pending event, which is then never decoded.
            if (stopping_) {
                return;
            }
            event = std::move(*pending_);
            pending_.reset();
        }
        const ScreencastFrameRef ref = findScreencastFrame(event);
        const std::string png = ref.valid ? Core::StringUtil::base64DecodeString(std::string(ref.data)) : "";
        auto frame = std::make_shared<BgraFrame>();
        std::string error = "no frame data";
        bool decoded =
            !png.empty() && decodePngFrame(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), *frame, &error);
        if (decoded && deviceScale_ > 0 && ref.deviceWidth && ref.deviceHeight) {
            // Unscaled, a frame holds the page's view pixel for pixel.
            const double width = *ref.deviceWidth * deviceScale_;
            const double height = *ref.deviceHeight * deviceScale_;
            // Example: deviceWidth 800 at scale 1.5 expects 1200 pixels. A 1190-pixel frame is off
            // by 10, more than 1.5, so it is refused.
            if (std::abs(frame->width - width) > 1.5 || std::abs(frame->height - height) > 1.5) {
                decoded = false;
                error = "scaled to fit the stream";
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (decoded) {
                // The timestamp is set before the frame is published under the lock, so readers of
                // lastFrame never see it without one.
                frame->timestamp = ref.timestamp;
                lastFrame_ = frame;
                ++counts_.decoded;
            } else {
                ++counts_.refused;
            }
        }
        if (!decoded) {
            debugLog("screencast frame refused: %s\n", error.c_str());
        }
        // Called outside the lock, so frameReady may call lastFrame or counts without deadlocking.
        if (decoded && callbacks_.frameReady) {
            callbacks_.frameReady(std::move(frame));
        }
    }
}

}  // namespace ZELK::UI
