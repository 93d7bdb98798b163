#pragma once

// The wire format between the UI framework library and its engine child:
// JSON texts, each ended by one NUL byte, over a socketpair; the same framing
// as Chromium's --remote-debugging-pipe, so DevTools traffic is relayed
// verbatim. Only the top level of a frame is ever looked at here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZELK::EngineLink {

// DevTools command ids: the library numbers from kLibraryFirstId up to
// kChildFirstId - 1 and the child from kChildFirstId up, so a reply routes
// by its id alone.
inline constexpr std::int64_t kLibraryFirstId = 1;
inline constexpr std::int64_t kChildFirstId = std::int64_t{1} << 30;

inline bool isChildId(std::int64_t id) { return id >= kChildFirstId; }

// The top-level members of a frame that routing needs. String views point
// into the scanned frame; escaped strings keep their escapes (ids, method and
// session names never hold any).
struct TopLevel {
    std::optional<std::int64_t> id;
    std::string_view method;
    std::string_view sessionId;
    std::string_view zelk;  // control messages between library and child
    std::string_view pm;    // process messages between library and child
    bool valid = false;     // a JSON object whose top level could be scanned
};

// Scans the top level of one JSON object without parsing nested values;
// strings are skipped with memchr, so a large payload costs a few passes.
TopLevel scanTopLevel(std::string_view frame);

// Splits a byte stream into NUL-ended frames. Not thread-safe.
class FrameReader {
public:
    // Appends bytes; complete frames become available through next().
    void append(const char* data, std::size_t size);
    // The next complete frame, without its NUL; nothing when none is complete.
    std::optional<std::string> next();
    std::size_t buffered() const { return buffer_.size() - consumed_; }

private:
    std::string buffer_;
    std::size_t consumed_ = 0;
};

// Writes one whole frame and its NUL to a blocking descriptor, retrying on
// EINTR and short writes. False (errno set) when the peer is gone. The caller
// serialises writers.
bool writeFrame(int fd, std::string_view frame);

// A JSON string literal (quotes included) for `text`, escaped as JSON needs.
std::string quoteJson(std::string_view text);

}  // namespace ZELK::EngineLink
