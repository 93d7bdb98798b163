/*
 * Frames on the link are JSON texts, each ended by a NUL byte. FrameReader collects bytes and
 * hands out complete frames as views into its buffer. Of a frame longer than maxFrame_ it keeps
 * only a head, returned by nextSkipped. scanTopLevel finds the routing keys (id, method,
 * sessionId, zelk, pm) without a full parse, and leadingId finds an id in a skipped head.
 * writeFramePart sends what a non-blocking descriptor takes, while writeFrame waits until the
 * whole frame is sent. replaceLoneSurrogates and quoteJson adjust JSON text before parsing and for
 * writing strings.
 */
#include "webview_subprocess/link/link_frame.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ZELK::EngineLink {
namespace {

// A read position over one frame. peek() may be called only when not atEnd(), and string() returns
// views into the text, so the text must outlive them.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void advance() { ++pos_; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\n' || peek() == '\r' || peek() == '\t')) ++pos_;
    }

    // At an opening quote: moves past the closing one and returns the
    // contents. A quote counts as closing when an even number of backslashes
    // precedes it.
    std::optional<std::string_view> string() {
        if (atEnd() || peek() != '"') return std::nullopt;
        const std::size_t start = ++pos_;
        for (;;) {
            const void* hit = std::memchr(text_.data() + pos_, '"', text_.size() - pos_);
            if (!hit) return std::nullopt;
            const std::size_t quote = static_cast<const char*>(hit) - text_.data();
            std::size_t backslashes = 0;
            while (quote - backslashes > start && text_[quote - backslashes - 1] == '\\') ++backslashes;
            pos_ = quote + 1;
            if (backslashes % 2 == 0) return text_.substr(start, quote - start);
        }
    }

    // Skips one value of any kind; nested containers are skipped by depth,
    // their strings by string().
    bool skipValue() {
        skipSpace();
        if (atEnd()) return false;
        if (peek() == '"') return string().has_value();
        // A scalar (number, true, false or null) runs to the next ',', '}' or ']'; its text is not
        // checked.
        if (peek() != '{' && peek() != '[') {
            while (!atEnd() && peek() != ',' && peek() != '}' && peek() != ']') ++pos_;
            return true;
        }
        // Strings are skipped whole, so brackets inside them leave the depth alone: {"a":"}"} ends
        // at its last brace.
        int depth = 0;
        while (!atEnd()) {
            const char c = peek();
            if (c == '"') {
                if (!string()) return false;
                continue;
            }
            ++pos_;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) return true;
            }
        }
        return false;
    }

    std::optional<std::int64_t> integer() {
        skipSpace();
        std::size_t end = pos_;
        bool negative = false;
        if (end < text_.size() && text_[end] == '-') {
            negative = true;
            ++end;
        }
        std::int64_t value = 0;
        const std::size_t digitsStart = end;
        // At most 18 digits are taken, which always fits in int64. A longer number leaves a digit
        // next, so it is skipped and gives no id.
        while (end < text_.size() && text_[end] >= '0' && text_[end] <= '9' && end - digitsStart < 18) {
            value = value * 10 + (text_[end] - '0');
            ++end;
        }
        if (end == digitsStart) return std::nullopt;
        pos_ = end;
        // A fraction or exponent makes it no id; skip the rest of the number.
        if (!atEnd() && peek() != ',' && peek() != '}' && peek() != ' ') {
            skipValue();
            return std::nullopt;
        }
        return negative ? -value : value;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

TopLevel scanTopLevel(std::string_view frame) {
    TopLevel top;
    Cursor cursor(frame);
    cursor.skipSpace();
    // For anything but an object, top.valid stays false, and the callers drop the frame.
    if (cursor.atEnd() || cursor.peek() != '{') return top;
    cursor.advance();
    cursor.skipSpace();
    if (!cursor.atEnd() && cursor.peek() == '}') {
        cursor.advance();
        cursor.skipSpace();
        top.valid = cursor.atEnd();
        return top;
    }
    for (;;) {
        cursor.skipSpace();
        std::optional<std::string_view> key = cursor.string();
        if (!key) return top;
        cursor.skipSpace();
        if (cursor.atEnd() || cursor.peek() != ':') return top;
        cursor.advance();
        cursor.skipSpace();
        // Keys are compared as written, with escapes not decoded, and a repeated key overwrites
        // the earlier value. The views stored point into frame.
        std::string_view* target = nullptr;
        if (*key == "method") target = &top.method;
        else if (*key == "sessionId") target = &top.sessionId;
        else if (*key == "zelk") target = &top.zelk;
        else if (*key == "pm") target = &top.pm;
        if (*key == "id") {
            top.id = cursor.integer();
            // A non-integer id, such as a string, reads as absent and is skipped, so the frame can
            // still be valid without one.
            if (!top.id && !cursor.skipValue()) return top;
        } else if (target && !cursor.atEnd() && cursor.peek() == '"') {
            std::optional<std::string_view> value = cursor.string();
            if (!value) return top;
            *target = *value;
        } else if (!cursor.skipValue()) {
            return top;
        }
        cursor.skipSpace();
        if (cursor.atEnd()) return top;
        if (cursor.peek() == '}') {
            // Valid only when nothing but blanks follows, as a parser sees it.
            cursor.advance();
            cursor.skipSpace();
            top.valid = cursor.atEnd();
            return top;
        }
        if (cursor.peek() != ',') return top;
        cursor.advance();
    }
}

void FrameReader::append(const char* data, std::size_t size) {
    // Drop what was handed out before growing, so the buffer holds at most
    // one partial frame plus the new bytes.
    if (consumed_ > 0) {
        buffer_.erase(0, consumed_);
        // partialStart_ moves back by the erased bytes: 100 consumed with a start of 130 leaves a
        // start of 30.
        partialStart_ = partialStart_ > consumed_ ? partialStart_ - consumed_ : 0;
        consumed_ = 0;
    }
    // While skipping, every byte up to the next NUL belongs to the over-long frame. That NUL ends
    // the skip and queues the head already kept, and the next frame begins at the buffer's end.
    while (skipping_ && size > 0) {
        const void* nul = std::memchr(data, '\0', size);
        if (!nul) return;  // all of it belongs to the skipped frame
        const std::size_t used = static_cast<const char*>(nul) - data + 1;
        skipped_.push_back(std::move(skippedHead_));
        skippedHead_.clear();
        skipping_ = false;
        data += used;
        size -= used;
        partialStart_ = buffer_.size();
    }
    if (size == 0) return;
    const std::size_t oldSize = buffer_.size();
    buffer_.append(data, size);
    // Only the new bytes can move the start of the partial frame.
    if (const void* nul = ::memrchr(buffer_.data() + oldSize, '\0', size)) {
        partialStart_ = static_cast<const char*>(nul) - buffer_.data() + 1;
    }
    // With maxFrame_ at 100, a partial frame of 101 bytes is cut from the buffer after its first
    // kSkippedHeadBytes are kept, and the rest of it is skipped up to its NUL.
    if (buffer_.size() - partialStart_ <= maxFrame_) return;
    // Earlier complete frames stay for next(), which bounds them itself.
    skippedHead_ = buffer_.substr(partialStart_, kSkippedHeadBytes);
    buffer_.resize(partialStart_);
    skipping_ = true;
}

std::optional<std::string_view> FrameReader::next() {
    for (;;) {
        const void* nul = std::memchr(buffer_.data() + consumed_, '\0', buffer_.size() - consumed_);
        if (!nul) return std::nullopt;
        const std::size_t end = static_cast<const char*>(nul) - buffer_.data();
        const std::size_t start = consumed_;
        consumed_ = end + 1;
        // Complete frames that arrived within one append never went through the partial-frame
        // check, so they are bounded here.
        if (end - start > maxFrame_) {
            skipped_.push_back(buffer_.substr(start, kSkippedHeadBytes));
            continue;
        }
        return std::string_view(buffer_).substr(start, end - start);
    }
}

std::optional<std::string> FrameReader::nextSkipped() {
    if (skipped_.empty()) return std::nullopt;
    std::string head = std::move(skipped_.front());
    skipped_.erase(skipped_.begin());
    return head;
}

std::optional<std::int64_t> leadingId(std::string_view head) {
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < head.size() && (head[at] == ' ' || head[at] == '\n' || head[at] == '\r' || head[at] == '\t')) ++at;
    };
    auto expect = [&](std::string_view text) {
        skipSpace();
        if (head.substr(at, text.size()) != text) return false;
        at += text.size();
        return true;
    };
    // Only a head that starts with {"id": and a non-negative integer gives an id.
    // {"id":42,"result":... gives 42, while {"method":... gives none, as does an id not followed
    // by ',', '}' or ' ' within the head.
    if (!expect("{") || !expect("\"id\"") || !expect(":")) return std::nullopt;
    skipSpace();
    std::int64_t value = 0;
    const std::size_t digits = at;
    while (at < head.size() && head[at] >= '0' && head[at] <= '9' && at - digits < 18) value = value * 10 + (head[at++] - '0');
    if (at == digits || at >= head.size() || (head[at] != ',' && head[at] != '}' && head[at] != ' ')) return std::nullopt;
    return value;
}

long writeFramePart(int fd, std::string_view frame, std::size_t offset) {
    static const char nul = '\0';
    for (;;) {
        iovec parts[2];
        int count = 0;
        if (offset < frame.size()) {
            // The frame's rest and its NUL go out in one writev. Once offset equals frame.size(),
            // only the NUL is sent.
            parts[count++] = {const_cast<char*>(frame.data() + offset), frame.size() - offset};
        }
        parts[count++] = {const_cast<char*>(&nul), 1};
        const ssize_t n = ::writev(fd, parts, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A full descriptor reports no progress: the offset comes back unchanged.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return static_cast<long>(offset);
            return -1;
        }
        // For a 10-byte frame at offset 4, a writev that takes 7 bytes returns 11, which means the
        // whole frame is sent.
        return static_cast<long>(offset + static_cast<std::size_t>(n));
    }
}

bool writeFrame(int fd, std::string_view frame) {
    std::size_t offset = 0;
    while (offset <= frame.size()) {
        const long next = writeFramePart(fd, frame, offset);
        if (next < 0) return false;
        // No progress means the descriptor is full, so poll waits without a timeout until it is
        // writable.
        if (static_cast<std::size_t>(next) == offset) {
            pollfd writable{fd, POLLOUT, 0};  // a non-blocking descriptor that is full
            ::poll(&writable, 1, -1);
        }
        offset = static_cast<std::size_t>(next);
    }
    return true;
}

int widenPipe(int fd, int bytes) {
    ::fcntl(fd, F_SETPIPE_SZ, bytes);  // refused above the system's limit: the size stays
    // Returns the size now in force, which can differ from the request, or -1 on failure.
    return ::fcntl(fd, F_GETPIPE_SZ);
}

int widenSocketBuffers(int fd, int bytes) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int size = 0;
    socklen_t length = sizeof size;
    // Only the send size is reported, and Linux stores and reports double the value asked for.
    return ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 ? size : -1;
}

namespace {

// The code unit of a \uXXXX escape at `at` (pointing at the backslash).
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
    }
    return value;
}

}  // namespace

std::string replaceLoneSurrogates(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const void* hit = std::memchr(text.data() + at, '\\', text.size() - at);
        if (!hit) break;
        at = static_cast<const char*>(hit) - text.data();
        const std::optional<unsigned> unit = escapedUnit(text, at);
        if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
            at += 2;  // any other escape, its character included (a final backslash has none)
            continue;
        }
        if (*unit <= 0xDBFF) {
            const std::optional<unsigned> low = escapedUnit(text, at + 6);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                at += 12;  // a proper pair
                continue;
            }
        }
        out.append(text.data() + copied, at - copied);
        out += "\\ufffd";
        at += 6;
        copied = at;
    }
    // Text with no lone surrogate is returned as a plain copy, without rebuilding.
    if (copied == 0) return std::string(text);
    out.append(text.data() + copied, text.size() - copied);
    return out;
}

std::string quoteJson(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace ZELK::EngineLink
