// A stand-in for Chromium on the DevTools pipe, for the relay benchmark: it
// reads NUL-ended commands on fd 3 and answers each on fd 4. The engine
// child's start-up commands get small results (a product name for
// Browser.getVersion); a Runtime.evaluate whose expression is "produce:N"
// gets a string result of N bytes, made once per size, so the figure is the
// link's and not this program's. Ends at end of input.

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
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
}

// The number after `key` in `text`, or -1.
long long numberAfter(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return -1;
    return std::strtoll(std::string(text.substr(at + key.size(), 20)).c_str(), nullptr, 10);
}

// The reply's text after its id, for a payload of `size` bytes.
const std::string& payloadReply(long long size) {
    static std::map<long long, std::string> made;
    auto it = made.find(size);
    if (it == made.end()) {
        std::string text = R"(,"result":{"result":{"type":"string","value":")";
        text.append(static_cast<std::size_t>(size), 'p');
        text += "\"}}}";
        it = made.emplace(size, std::move(text)).first;
    }
    return it->second;
}

void answer(std::string_view command) {
    const long long id = numberAfter(command, "\"id\":");
    if (id < 0) return;
    std::string head = "{\"id\":" + std::to_string(id);
    const long long size = numberAfter(command, "produce:");
    if (size >= 0) {
        const std::string& rest = payloadReply(size);
        // One frame, written as its head, its body and its NUL.
        if (!writeAll(4, head.data(), head.size()) || !writeAll(4, rest.data(), rest.size()) ||
            !writeAll(4, "", 1)) {
            std::exit(0);
        }
        return;
    }
    if (command.find("\"Browser.getVersion\"") != std::string_view::npos) {
        head += R"(,"result":{"product":"DevToolsProducer/1.0"}})";
    } else {
        head += R"(,"result":{}})";
    }
    if (!writeAll(4, head.data(), head.size() + 1)) std::exit(0);  // with the string's NUL
}

}  // namespace

int main() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(3, chunk, sizeof chunk);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nul; (nul = buffer.find('\0', start)) != std::string::npos; start = nul + 1) {
            answer(std::string_view(buffer).substr(start, nul - start));
        }
        buffer.erase(0, start);
    }
}
