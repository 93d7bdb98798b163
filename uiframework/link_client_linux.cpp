/*
 * Linux side of LinkClient. Each command takes an id from nextId and is written under the single
 * writer lock. Its reply handler waits in pending_ until dispatchReply removes it by id, or until
 * dropPending clears them all. readAvailable empties the non-blocking socket into the frame
 * reader, and the engine thread then takes frames out with nextFrame.
 */
#include "uiframework/link_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ZELK::UI {

LinkClient::LinkClient(int fd) : fd_(fd) {}

LinkClient::~LinkClient() {
    // A negative fd owns nothing, so nothing is closed.
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t LinkClient::nextId() {
    constexpr std::int64_t span = EngineLink::kChildFirstId - EngineLink::kLibraryFirstId;
    // The counter runs through the range by modulo: when the counter equals span, the id is
    // kLibraryFirstId again.
    return EngineLink::kLibraryFirstId + counter_.fetch_add(1) % span;
}

bool LinkClient::send(const std::string& frame) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    return EngineLink::writeFrame(fd_, frame);
}

bool LinkClient::sendCommand(const std::string& method, const std::string& params, const std::string& sessionId,
                             ReplyHandler onReply) {
    const std::int64_t id = nextId();
    std::string frame = "{\"id\":" + std::to_string(id) + ",\"method\":" + EngineLink::quoteJson(method) +
                        ",\"params\":" + (params.empty() ? std::string("{}") : params);
    if (!sessionId.empty()) frame += ",\"sessionId\":" + EngineLink::quoteJson(sessionId);
    frame += "}";
    // The handler is stored before the write, so a reply that the engine thread reads just after
    // the send still finds it. A failed send removes it below.
    if (onReply) {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pending_[id] = std::move(onReply);
    }
    if (send(frame)) return true;
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.erase(id);
    return false;
}

bool LinkClient::readAvailable() {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            reader_.append(buffer, static_cast<std::size_t>(n));
            // A short read means the socket is empty for now. A full buffer may leave more behind,
            // so the loop reads again.
            if (static_cast<std::size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        // An empty non-blocking socket counts as success; any other error is reported like end of
        // stream.
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

bool LinkClient::dispatchReply(std::int64_t id, const std::string& frame) {
    ReplyHandler handler;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        auto it = pending_.find(id);
        if (it == pending_.end()) return false;
        handler = std::move(it->second);
        pending_.erase(it);
    }
    // The handler runs after the lock is released, so it can send commands that register handlers
    // of their own.
    handler(frame);
    return true;
}

void LinkClient::dropPending() {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    pending_.clear();
}

}  // namespace ZELK::UI
