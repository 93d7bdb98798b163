#include "webview_subprocess/link/link_frame.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ZELK::EngineLink {
namespace {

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
        if (peek() != '{' && peek() != '[') {
            while (!atEnd() && peek() != ',' && peek() != '}' && peek() != ']') ++pos_;
            return true;
        }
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
    if (cursor.atEnd() || cursor.peek() != '{') return top;
    cursor.advance();
    cursor.skipSpace();
    if (!cursor.atEnd() && cursor.peek() == '}') {
        top.valid = true;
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
        std::string_view* target = nullptr;
        if (*key == "method") target = &top.method;
        else if (*key == "sessionId") target = &top.sessionId;
        else if (*key == "zelk") target = &top.zelk;
        else if (*key == "pm") target = &top.pm;
        if (*key == "id") {
            top.id = cursor.integer();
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
            top.valid = true;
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
        consumed_ = 0;
    }
    buffer_.append(data, size);
}

std::optional<std::string> FrameReader::next() {
    const void* nul = std::memchr(buffer_.data() + consumed_, '\0', buffer_.size() - consumed_);
    if (!nul) return std::nullopt;
    const std::size_t end = static_cast<const char*>(nul) - buffer_.data();
    std::string frame = buffer_.substr(consumed_, end - consumed_);
    consumed_ = end + 1;
    return frame;
}

bool writeFrame(int fd, std::string_view frame) {
    auto writeAll = [fd](const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    const char nul = '\0';
    return writeAll(frame.data(), frame.size()) && writeAll(&nul, 1);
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
