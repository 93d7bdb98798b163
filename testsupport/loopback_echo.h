#pragma once

#include "testsupport/loopback_listener.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::TestSupport {

// A small HTTP/1.1 server on 127.0.0.1 (a port of its own) that records
// every request whole (method, target, headers, body with any NUL bytes)
// and answers each with a page naming the method, or with the content a
// test set for that path. One thread per connection; idle connections end
// after 5 s. Thread-safe.
class LoopbackEchoServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    // Throws std::runtime_error when it cannot listen.
    LoopbackEchoServer();
    ~LoopbackEchoServer();
    LoopbackEchoServer(const LoopbackEchoServer&) = delete;
    LoopbackEchoServer& operator=(const LoopbackEchoServer&) = delete;

    int port() const { return listener_.port(); }
    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;

    // Answers `path` (the target without its query) with this content.
    void serve(const std::string& path, const std::string& contentType, const std::string& body);
    // Answers `path` with "302 Found" to `location`.
    void redirect(const std::string& path, const std::string& location);

    std::vector<Request> requests() const;
    // The requests whose target (query included) is `target`.
    std::vector<Request> requestsFor(const std::string& target) const;
    bool waitForRequest(const std::string& target, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void acceptLoop();
    void handle(int fd);
    // Reads and answers one request of the connection; false when it ended.
    bool serveOne(int fd, std::string& data);

    LoopbackListener listener_;
    std::thread acceptThread_;
    mutable std::mutex mutex_;  // guards the members below
    mutable std::condition_variable changed_;
    std::vector<Request> requests_;
    std::map<std::string, std::pair<std::string, std::string>> content_;  // path -> (type, body)
    std::map<std::string, std::string> redirects_;                         // path -> Location
    std::vector<std::thread> connections_;
    std::vector<int> openFds_;
    bool stopping_ = false;
};

}  // namespace ZELK::TestSupport
