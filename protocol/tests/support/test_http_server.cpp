#include "protocol/tests/support/test_http_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace ZELK::ProtocolTest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

Reply Reply::json(int status, std::string body, std::string reason) {
    // json builds on text, then sets a single Content-Type header.
    Reply r = text(status, std::move(body), std::move(reason));
    r.headers = {{"Content-Type", "application/json"}};
    return r;
}

Reply Reply::text(int status, std::string body, std::string reason) {
    Reply r;
    r.status = status;
    // An empty reason becomes "OK" for 200 and "Status" otherwise, so text(404, "") yields a
    // status line of "404 Status".
    r.reason = reason.empty() ? (status == 200 ? "OK" : "Status") : std::move(reason);
    r.body = std::move(body);
    return r;
}

TestCertificates TestCertificates::make(const std::string& folder) {
    std::filesystem::create_directories(folder);
    TestCertificates c{folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
    std::string ext = folder + "/san.ext";
    {
        FILE* f = std::fopen(ext.c_str(), "w");
        if (!f) throw std::runtime_error("write " + ext);
        std::fputs("subjectAltName=IP:127.0.0.1\n", f);
        std::fclose(f);
    }
    // The folder is single-quoted so that a path containing spaces stays a single shell argument
    // after cd.
    std::string q = "'" + folder + "'";
    std::string script =
        "cd " + q + " && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA "
        ">/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 "
        ">/dev/null 2>&1 && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile san.ext >/dev/null 2>&1";
    // The steps are chained with &&, so the first failing openssl call, or a missing openssl,
    // makes system return nonzero. Output is discarded, so this status is the only failure signal.
    if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl could not make test certificates");
    return c;
}

struct TestHttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<asio::ssl::context> tls;
    mutable std::mutex mutex;  // guards handler, recorded, stopping, threads
    // Signalled by the destructor once stopping is true; stalled connection threads wait on it.
    std::condition_variable stopped;
    Handler handler;
    std::vector<RecordedRequest> recorded;
    bool stopping = false;
    std::vector<std::thread> connections;
    std::thread acceptThread;

    // Blocks a connection thread until the destructor sets stopping. The predicate also returns at
    // once if stopping was set before the wait began.
    void waitForStop() {
        std::unique_lock<std::mutex> lock(mutex);
        stopped.wait(lock, [this] { return stopping; });
    }

    template <class Stream>
    void serve(Stream& stream) {
        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        // Raises the request body limit to 64 MiB, above Beast's default, so large uploads are
        // read whole.
        parser.body_limit(64 * 1024 * 1024);
        beast::error_code ec;
        http::read(stream, buffer, parser, ec);
        // A read error ends the connection without recording anything.
        if (ec) return;
        const auto& message = parser.get();
        RecordedRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        for (const auto& field : message) {
            std::string name(field.name_string());
            // Names are lower-cased, so RecordedRequest::header takes lower-case names. A repeated
            // header keeps only its last value.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            request.headers[name] = std::string(field.value());
        }
        request.body = message.body();
        Handler h;
        {
            std::lock_guard<std::mutex> lock(mutex);
            recorded.push_back(request);
            // The handler is copied under the lock and called outside it. A slow handler therefore
            // does not block other connections, and setHandler can run concurrently.
            h = handler;
        }
        Reply reply = h ? h(request) : Reply::text(404, "", "Not Found");
        // Close writes nothing; the caller then shuts the socket down, so the client sees the
        // connection end.
        if (reply.mode == Reply::Mode::Close) return;
        if (reply.mode == Reply::Mode::Stall) {
            waitForStop();
            return;
        }
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
        // The header check ignores case, so a scripted Content-Length in any spelling suppresses
        // the automatic one.
        bool hasLength = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& h) {
            std::string n = h.first;
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
            return n == "content-length";
        });
        if (!hasLength && reply.sendContentLength) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        // Connection: close marks one request per connection, matching the single read above.
        head += "Connection: close\r\n\r\n";
        // For HEAD, the headers, including a Content-Length for the full body, are sent, but no
        // body bytes.
        std::string body = request.method == "HEAD" ? std::string() : reply.body;
        // Content-Length still states the full size. For a 100-byte body with partialBytes 40, the
        // header says 100 but only 40 bytes are sent before stalling.
        if (reply.mode == Reply::Mode::StallMidBody) body = body.substr(0, std::min(reply.partialBytes, body.size()));
        if (reply.mode == Reply::Mode::Trickle) {
            asio::write(stream, asio::buffer(head), ec);
            // Pieces go out after a delay each, stopping at the first write error. A 10-byte body
            // with trickleBytes 4 is sent as 4, 4 and 2 bytes.
            for (size_t at = 0; at < body.size() && !ec; at += reply.trickleBytes) {
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.trickleMillis));
                asio::write(stream, asio::buffer(body.substr(at, reply.trickleBytes)), ec);
            }
            return;
        }
        asio::write(stream, asio::buffer(head + body), ec);
        // After the partial body, the connection stays open until the server is destroyed.
        if (reply.mode == Reply::Mode::StallMidBody) waitForStop();
    }

    void acceptLoop() {
        while (true) {
            tcp::socket socket(io);
            beast::error_code ec;
            // accept blocks without holding the lock. The stopping check after it lets the
            // destructor's own connection end the loop, and an accept error simply retries.
            acceptor.accept(socket, ec);
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            if (ec) continue;
            // The thread is added while the lock is held, so the destructor's swap after joining
            // this loop sees every connection thread.
            connections.emplace_back([this, s = std::move(socket)]() mutable {
                try {
                    if (tls) {
                        // The SSL stream refers to the socket rather than owning it, so the plain
                        // shutdown below still closes the same connection.
                        asio::ssl::stream<tcp::socket&> stream(s, *tls);
                        beast::error_code hec;
                        stream.handshake(asio::ssl::stream_base::server, hec);
                        if (hec) return;
                        serve(stream);
                        beast::error_code sec;
                        stream.shutdown(sec);
                    } else {
                        serve(s);
                    }
                    beast::error_code sec;
                    s.shutdown(tcp::socket::shutdown_both, sec);
                } catch (const std::exception&) {
                }
            });
        }
    }
};

TestHttpServer::TestHttpServer(Handler handler, const TestCertificates* tls) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    if (tls) {
        impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(tls->certFile);
        impl_->tls->use_private_key_file(tls->keyFile, asio::ssl::context::pem);
    }
    // Port 0 asks the system for a free port; the actual port is read back after bind and before
    // the accept thread starts.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    // The thread captures this; the destructor joins it before impl_ is destroyed.
    impl_->acceptThread = std::thread([this] { impl_->acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->stopped.notify_all();
    // Wake the blocking accept with a connection of our own.
    try {
        asio::io_context io;
        tcp::socket poke(io);
        poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    } catch (const std::exception&) {
    }
    // The accept thread is joined before the connection list is taken, so no thread can be added
    // after the swap.
    impl_->acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        threads.swap(impl_->connections);
    }
    for (auto& t : threads) t.join();
}

std::string TestHttpServer::baseUrl() const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy taken under the lock, so the caller can read it while connections keep recording.
std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->recorded;
}

void TestHttpServer::setHandler(Handler handler) {
    // Takes effect for requests whose handler is copied after this call; requests already being
    // answered keep the old one.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

}  // namespace ZELK::ProtocolTest
