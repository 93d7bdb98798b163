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

// The largest frame either side takes (a screencast frame of a large view
// is a few MiB); longer frames are skipped as they stream in.
inline constexpr std::size_t kMaxFrameBytes = std::size_t{32} << 20;

// Splits a byte stream into NUL-ended frames. A frame longer than the bound
// is never held: its first kSkippedHeadBytes are kept, the rest is dropped
// as it arrives, and its head is handed out by nextSkipped() once its NUL
// came. Not thread-safe.
class FrameReader {
public:
    static constexpr std::size_t kSkippedHeadBytes = 256;

    explicit FrameReader(std::size_t maxFrameBytes = kMaxFrameBytes) : maxFrame_(maxFrameBytes) {}

    // Appends bytes; complete frames become available through next().
    void append(const char* data, std::size_t size);
    // The next complete frame, without its NUL; nothing when none is
    // complete. The view points into the reader's buffer and stays valid
    // until the next append (frames are never copied here).
    std::optional<std::string_view> next();
    // The head of the next frame that was skipped for its length.
    std::optional<std::string> nextSkipped();
    std::size_t buffered() const { return buffer_.size() - consumed_; }

private:
    const std::size_t maxFrame_;
    std::string buffer_;
    std::size_t consumed_ = 0;
    std::size_t partialStart_ = 0;  // where the frame after the last NUL starts
    bool skipping_ = false;  // inside a skipped frame, until its NUL
    std::string skippedHead_;
    std::vector<std::string> skipped_;  // heads of skipped frames, oldest first
};

// The top-level "id" at the very start of a frame's text ({"id":N,...}, as
// Chromium and the link write replies), also of a frame cut short.
std::optional<std::int64_t> leadingId(std::string_view head);

// Writes one whole frame and its NUL to a blocking descriptor in one gather
// write, retrying on EINTR and short writes. False (errno set) when the peer
// is gone. The caller serialises writers.
bool writeFrame(int fd, std::string_view frame);

// Writes what a descriptor takes of `frame` from `offset` on, then its NUL,
// in one gather write; returns the new offset (frame.size() + 1 when the
// whole frame and its NUL went), or -1 (errno set) on an error other than
// EINTR. A non-blocking descriptor that takes nothing leaves the offset.
long writeFramePart(int fd, std::string_view frame, std::size_t offset);

// The link's descriptors are given room for a few screencast frames: a pipe
// 1 MiB where the system allows it (F_SETPIPE_SZ), a socket 1 MiB send and
// receive buffers (the kernel caps them). Each answers the size now in
// effect, or -1 when it could not be read.
inline constexpr int kLinkBufferBytes = 1 << 20;
int widenPipe(int fd, int bytes = kLinkBufferBytes);
int widenSocketBuffers(int fd, int bytes = kLinkBufferBytes);

// `text` with every \uXXXX escape of a lone UTF-16 surrogate replaced by
// \ufffd, so that a strict JSON parser takes it; everything else unchanged.
std::string replaceLoneSurrogates(std::string_view text);

// A JSON string literal (quotes included) for `text`, escaped as JSON needs.
std::string quoteJson(std::string_view text);

}  // namespace ZELK::EngineLink
