/*
 * Runs a recording HTTP/1.1 server on a loopback listener. One accept thread starts a thread per
 * connection, and each connection thread parses requests one after another from a buffer that
 * keeps any bytes past the current request. The recorded requests, served content, redirects,
 * connection threads and open descriptors are all guarded by mutex_. changed_ is notified after
 * each request is recorded, so waitForRequest() can wake. The destructor sets stopping_ and shuts
 * every socket down first, then joins the accept thread before the connection threads.
 */
#include "testsupport/loopback_echo.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <tuple>

namespace ZELK::TestSupport {

LoopbackEchoServer::LoopbackEchoServer() : listener_("loopback echo server", 64) {
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackEchoServer::~LoopbackEchoServer() {
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Shutting down rather than closing makes a handler blocked in recv see end of stream,
        // while its descriptor stays with handle(), which closes it.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listener_.fd(), SHUT_RDWR);
    acceptThread_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken under the lock but joined outside it, because each handler needs mutex_ to remove
        // its descriptor before it exits.
        connections.swap(connections_);
    }
    for (std::thread& connection : connections) connection.join();
}

std::string LoopbackEchoServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listener_.port()) + path;
}

void LoopbackEchoServer::redirect(const std::string& path, const std::string& location) {
    std::lock_guard<std::mutex> lock(mutex_);
    redirects_[path] = location;
}

void LoopbackEchoServer::serve(const std::string& path, const std::string& contentType, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    content_[path] = {contentType, body};
}

std::vector<LoopbackEchoServer::Request> LoopbackEchoServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<LoopbackEchoServer::Request> LoopbackEchoServer::requestsFor(const std::string& target) const {
    std::vector<Request> matching;
    // requests() returns a copy taken under the lock, so its elements can be moved out.
    for (Request& request : requests()) {
        if (request.target == target) matching.push_back(std::move(request));
    }
    return matching;
}

bool LoopbackEchoServer::waitForRequest(const std::string& target, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        return std::any_of(requests_.begin(), requests_.end(), [&](const Request& r) { return r.target == target; });
    });
}

void LoopbackEchoServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under the lock, so a connection accepted after the destructor's shutdown pass is
        // closed and never gets a handler.
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        // A five-second receive timeout makes recv fail on an idle connection, which ends
        // serveOne() and so the handler.
        timeval idle{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
        openFds_.push_back(fd);
        connections_.emplace_back([this, fd] { handle(fd); });
    }
}

void LoopbackEchoServer::handle(int fd) {
    std::string data;
    while (serveOne(fd, data)) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::close(fd);
}

bool LoopbackEchoServer::serveOne(int fd, std::string& data) {
    char buffer[65536];
    auto readMore = [&] {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t headEnd;
    // Reads until the blank line that ends the head; data may already hold it from bytes read with
    // the previous request.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore()) return false;
    }
    Request request;
    const std::string head = data.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    // Each pass takes the text after the previous CRLF; the last header line runs to the end of
    // head, where find returns npos.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
        request.headers[name] = valueStart == std::string::npos ? std::string() : line.substr(valueStart);
    }
    const std::size_t length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    // Example: a head ending at offset 100 with Content-Length 5 needs 109 bytes, the 4 being the
    // CRLFCRLF.
    while (data.size() < headEnd + 4 + length) {
        if (!readMore()) return false;
    }
    request.body = data.substr(headEnd + 4, length);
    // Leaves any following bytes in data for the next call on this connection.
    data.erase(0, headEnd + 4 + length);

    std::string type = "text/html";
    std::string body = "<html><body>" + request.method + "</body></html>";
    std::string status = "200 OK";
    std::string extra;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Content and redirects match the path without its query, while the recorded target keeps
        // the query.
        const std::string path = request.target.substr(0, request.target.find('?'));
        const auto it = content_.find(path);
        if (it != content_.end()) std::tie(type, body) = it->second;
        // A redirect overrides served content and sends an empty body.
        if (const auto moved = redirects_.find(path); moved != redirects_.end()) {
            status = "302 Found";
            extra = "Location: " + moved->second + "\r\n";
            body.clear();
        }
        requests_.push_back(request);
        changed_.notify_all();
    }
    const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n" + extra +
                              "Cache-Control: no-store\r\nAccess-Control-Allow-Origin: *\r\n\r\n" + body;
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; a short or failed send ends the
    // connection.
    return ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
}

}  // namespace ZELK::TestSupport
