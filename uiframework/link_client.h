#pragma once

#include "webview_subprocess/link/link_frame.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ZELK::UI {

// The library's end of the link to the engine child: NUL-framed JSON over a
// socket. Commands take ids from the library's range (1 to 2^30 - 1, then
// round again); their replies come back to the handler given with them.
// Thread-safe for sending (one writer lock); reading and reply dispatch run on
// the engine thread only.
class LinkClient {
public:
    // Called with the reply's whole JSON text.
    using ReplyHandler = std::function<void(const std::string& reply)>;

    explicit LinkClient(int fd);  // takes ownership of fd
    ~LinkClient();
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    int fd() const { return fd_; }

    // Sends one frame as it is; false when the link is gone.
    bool send(const std::string& frame);
    // Sends a DevTools command (params: a JSON object text) with a fresh id;
    // the handler, if any, receives the reply on the engine thread.
    bool sendCommand(const std::string& method, const std::string& params, const std::string& sessionId,
                     ReplyHandler onReply = nullptr);

    // Engine thread: reads what is available; false at end of stream.
    bool readAvailable();
    // Engine thread: the next complete frame, valid until the next
    // readAvailable.
    std::optional<std::string_view> nextFrame() { return reader_.next(); }
    // Engine thread: the head of the next frame skipped for its length.
    std::optional<std::string> nextSkipped() { return reader_.nextSkipped(); }
    // Engine thread: hands a reply to its handler; false when the id is not
    // one of the library's pending commands.
    bool dispatchReply(std::int64_t id, const std::string& frame);
    // Drops every pending handler (the engine was lost).
    void dropPending();

    // The next id of the library's range.
    std::int64_t nextId();

private:
    int fd_;
    std::mutex writeMutex_;  // one writer at a time
    std::atomic<std::int64_t> counter_{0};
    std::mutex pendingMutex_;  // guards pending_
    std::map<std::int64_t, ReplyHandler> pending_;
    EngineLink::FrameReader reader_;  // engine thread only
};

}  // namespace ZELK::UI
