#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZELK::ProtocolTest {

// `size` bytes of a repeating letter pattern: a resource whose every range
// differs from its neighbours.
inline std::string patternedBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    return bytes;
}

// One request as the server received it. Header names are lower-cased.
struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> headers;
    std::string body;

    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A scripted answer.
struct Reply {
    enum class Mode {
        Normal,        // status line, headers, body
        Stall,         // accept the request, never answer
        StallMidBody,  // send headers and the first `partialBytes` of the body, then stall
        Close,         // close the connection without answering
        Trickle,       // send the body in `trickleBytes` pieces, `trickleMillis` apart
    };
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Mode mode = Mode::Normal;
    size_t partialBytes = 0;
    bool sendContentLength = true;  // false: the body ends when the connection closes
    size_t trickleBytes = 0;
    int trickleMillis = 0;

    static Reply json(int status, std::string body, std::string reason = "");
    static Reply text(int status, std::string body, std::string reason = "");
    Reply& header(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

// TLS material of a test CA and a server certificate for 127.0.0.1, made
// with the openssl command in a folder of its own.
struct TestCertificates {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    static TestCertificates make(const std::string& folder);
};

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, answering
// every request through a scripted handler and recording what it got.
// Each connection is served on its own thread, one request per connection.
// Stalled answers are released when the server is destroyed.
class TestHttpServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    explicit TestHttpServer(Handler handler, const TestCertificates* tls = nullptr);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" or "https://..." for a TLS server.
    std::string baseUrl() const;
    std::vector<RecordedRequest> requests() const;
    void setHandler(Handler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace ZELK::ProtocolTest
