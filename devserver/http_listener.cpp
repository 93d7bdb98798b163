#include "devserver/http_listener.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "devserver/connection_watch.h"
#include "devserver/encrypted_body.h"
#include "devserver/fault_plan.h"
#include "devserver/request_log.h"
#include "devserver/router.h"
#include "devserver/stop_signal.h"
#include "devserver/test_certificates.h"

namespace ZELK::DevServer {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {
// Connections past the limit that still get a 503 before new ones are closed unanswered.
constexpr std::size_t kRefusedConnections = 64;
// Body bytes read and dropped after a 413, so that closing does not reset the
// connection before the client has read the answer.
constexpr std::size_t kDrainLimit = 16u * 1024 * 1024;
// Body bytes written per call, each under its own transfer time-out.
constexpr std::size_t kWriteSlice = 1024 * 1024;
}  // namespace

// Owned through shared_ptr so that detached connection threads, which each hold shared_from_this,
// keep this object alive after the HttpListener is destroyed.
struct HttpListener::Impl : std::enable_shared_from_this<HttpListener::Impl> {
    std::string name;
    const Router& router;
    // faults and log may be null; every use checks them first.
    FaultPlan* faults;
    RequestLog* log;
    StopSignal& stop;
    const ConnectionLimits limits;
    ConnectionWatch watch;
    net::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<ssl::context> tls;
    UpgradeHandler upgrade;
    std::thread acceptThread;

    Impl(std::string n, const Router& r, FaultPlan* f, RequestLog* l, StopSignal& s, ConnectionLimits lim)
        : name(std::move(n)), router(r), faults(f), log(l), stop(s), limits(lim),
          watch(lim.maxConnections, kRefusedConnections) {}

    void acceptLoop();
    void serveSocket(tcp::socket socket, ConnectionWatch::Entry& entry);
    template <class Stream>
    void serve(Stream& stream, tcp::socket& raw, ConnectionWatch::Entry& entry);
    template <class Stream>
    bool awaitRequest(Stream& stream, boost::beast::flat_buffer& buffer, ConnectionWatch::Entry& entry);
    template <class Stream>
    bool sendBody(Stream& stream, const std::string& body, std::size_t count, const std::optional<Fault>& fault,
                  ConnectionWatch::Entry& entry);
    void drain(tcp::socket& raw, ConnectionWatch::Entry& entry);
    Request toRequest(const http::request<http::string_body>& msg, bool& wellFormed) const;
};

HttpListener::HttpListener(std::string name, unsigned short port, const CertificateFiles* tls, const Router& router,
                           FaultPlan* faults, RequestLog* log, StopSignal& stop, ConnectionLimits limits)
    : impl_(std::make_shared<Impl>(std::move(name), router, faults, log, stop, limits)) {
    if (tls != nullptr) {
        impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        // Only TLS 1.2 and newer are offered.
        impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        boost::system::error_code ec;
        impl_->tls->use_certificate_chain_file(tls->serverCertificate.string(), ec);
        // The key is loaded only once the chain has loaded, and either failure is reported with
        // the certificate path.
        if (!ec) impl_->tls->use_private_key_file(tls->serverKey.string(), ssl::context::pem, ec);
        if (ec) throw std::runtime_error("load server certificate " + tls->serverCertificate.string() + ": " + ec.message());
    }
    // Listens on loopback only. With port 0, the system picks a port, and port() reads the bound
    // one back.
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    boost::system::error_code ec;
    impl_->acceptor.open(endpoint.protocol(), ec);
    // reuse_address lets a restarted server bind a port that still has connections in TIME_WAIT.
    if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("bind 127.0.0.1:" + std::to_string(port) + " (" + impl_->name + "): " + ec.message());
}

HttpListener::~HttpListener() {
    // Stopping first ends waits in stalls and slow sends, and it makes acceptLoop return instead
    // of retrying when accept fails.
    impl_->stop.stop();
    // shutdown wakes a thread blocked in accept(); close alone does not.
    if (impl_->acceptor.is_open()) ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    boost::system::error_code ec;
    impl_->acceptor.close(ec);
    // Only the accept thread is joined; connection threads are detached and finish on their own.
    if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
}

unsigned short HttpListener::port() const { return impl_->acceptor.local_endpoint().port(); }
const std::string& HttpListener::name() const { return impl_->name; }
std::string HttpListener::scheme() const { return impl_->tls ? "https" : "http"; }

void HttpListener::setUpgradeHandler(UpgradeHandler handler) { impl_->upgrade = std::move(handler); }

void HttpListener::start() {
    // A raw pointer is enough here because the destructor joins this thread before impl_ is
    // released.
    impl_->acceptThread = std::thread([impl = impl_.get()] { impl->acceptLoop(); });
}

void HttpListener::Impl::acceptLoop() {
    for (;;) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        acceptor.accept(socket, ec);
        if (ec) {
            // A closed acceptor or a raised stop signal ends the loop; any other error is treated
            // as passing.
            if (!acceptor.is_open() || stop.stopped()) return;
            // A connection that died before accept, or no descriptor left:
            // give the connections in flight a moment to end.
            stop.waitFor(0.01);
            continue;
        }
        auto entry = watch.admit(socket.native_handle());
        if (!entry) continue;  // past even the refusals: closed unanswered
        // The socket and the watch entry move into the thread, and self keeps Impl alive for as
        // long as the connection runs.
        std::thread([self = shared_from_this(), s = std::move(socket), e = std::move(entry)]() mutable {
            self->serveSocket(std::move(s), *e);
        }).detach();
    }
}

void HttpListener::Impl::serveSocket(tcp::socket accepted, ConnectionWatch::Entry& entry) {
    boost::system::error_code ec;
    // An I/O context per connection, so an upgraded connection can run
    // asynchronous reads and writes on its own thread.
    net::io_context connectionIo;
    tcp::socket socket(connectionIo);
    socket.assign(tcp::v4(), accepted.release(), ec);
    if (ec) return;
    // Disabling Nagle's algorithm keeps the hand-written head and small slow-mode slices from
    // being held back.
    socket.set_option(tcp::no_delay(true), ec);
    if (!tls) {
        serve(socket, socket, entry);
        return;
    }
    ssl::stream<tcp::socket&> stream(socket, *tls);
    // The handshake runs under the transfer time-out, so a silent client cannot hold the
    // connection.
    entry.expireAfter(limits.transfer);
    stream.handshake(ssl::stream_base::server, ec);
    if (ec) {  // e.g. a client that does not trust the test CA
        std::cerr << "devserver: " << name << ": TLS handshake failed: " << ec.message() << std::endl;
        return;
    }
    serve(stream, socket, entry);
}

Request HttpListener::Impl::toRequest(const http::request<http::string_body>& msg, bool& wellFormed) const {
    Request r;
    r.listener = name;
    r.scheme = tls ? "https" : "http";
    r.method = std::string(msg.method_string());
    r.target = std::string(msg.target());
    for (const auto& field : msg) {
        std::string key(field.name_string());
        // Header names are lower-cased so that lookups ignore case. When a name repeats, the later
        // value replaces the earlier one.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        r.headers[key] = std::string(field.value());
    }
    r.body = msg.body();
    // A request is well formed only when splitTarget accepts the target and the path starts with
    // "/".
    wellFormed = splitTarget(r.target, r.path, r.segments) && !r.path.empty() && r.path.front() == '/';
    // Addresses handed back must reach this listener under the name the
    // client used, so the certificate check still passes.
    std::string host = r.header("host");
    // "localhost:8443" or "[::1]:80" is kept. A Host with a space, slash or other character falls
    // back to the loopback address and this listener's port.
    bool hostOk = !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == ':' || c == '-' || c == '[' || c == ']';
    });
    r.authority = hostOk ? host : "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    return r;
}

template <class Stream>
bool HttpListener::Impl::awaitRequest(Stream& stream, boost::beast::flat_buffer& buffer,
                                      ConnectionWatch::Entry& entry) {
    if (buffer.size() > 0) return true;  // pipelined: the next request is here already
    // Between requests, the idle time-out applies; the full read in serve then runs under the
    // transfer time-out.
    entry.expireAfter(limits.idle);
    boost::system::error_code ec;
    // read_some takes up to 4096 bytes, just enough to see that a request has begun; http::read
    // goes on from this buffer.
    buffer.commit(stream.read_some(buffer.prepare(4096), ec));
    return !ec;
}

template <class Stream>
bool HttpListener::Impl::sendBody(Stream& stream, const std::string& body, std::size_t count,
                                  const std::optional<Fault>& fault, ConnectionWatch::Entry& entry) {
    const bool slow = fault && fault->mode == Fault::Mode::Slow;
    // Ten slices a second keep a slow link's rate even for small limits.
    const std::size_t slice =
        slow ? std::max<std::size_t>(1, static_cast<std::size_t>(fault->bytesPerSecond / 10)) : kWriteSlice;
    boost::system::error_code ec;
    // At 1024 bytes per second, slices are 102 bytes, each followed by a wait of about 0.1 s. At 5
    // bytes per second, a slice is 1 byte with a 0.2 s wait.
    for (std::size_t sent = 0; sent < count;) {
        std::size_t n = std::min(slice, count - sent);
        // Each slice gets a fresh transfer time-out, so a large body is not bounded by a single
        // deadline.
        entry.expireAfter(limits.transfer);
        net::write(stream, net::buffer(body.data() + sent, n), ec);
        if (ec) return false;
        sent += n;
        // There is no wait after the final slice, and a true result from waitFor ends the send
        // early.
        if (slow && sent < count &&
            stop.waitFor(static_cast<double>(n) / static_cast<double>(fault->bytesPerSecond))) {
            return false;
        }
    }
    return true;
}

void HttpListener::Impl::drain(tcp::socket& raw, ConnectionWatch::Entry& entry) {
    boost::system::error_code ec;
    // Half-closing tells the client no more data comes; the loop then reads and discards until
    // end, error or the limit. Under TLS, these bytes are encrypted records.
    raw.shutdown(tcp::socket::shutdown_send, ec);
    entry.expireAfter(limits.transfer);
    char scratch[16384];
    for (std::size_t drained = 0; !ec && drained < kDrainLimit;) drained += raw.read_some(net::buffer(scratch), ec);
}

template <class Stream>
void HttpListener::Impl::serve(Stream& stream, tcp::socket& raw, ConnectionWatch::Entry& entry) {
    // The buffer lives across requests, so bytes of a pipelined next request read with this one
    // are kept.
    boost::beast::flat_buffer buffer;
    for (;;) {
        if (!awaitRequest(stream, buffer, entry)) return;
        // A new parser for each request resets state, and the body limit makes an oversized body
        // stop with body_limit.
        http::request_parser<http::string_body> parser;
        parser.body_limit(limits.bodyLimit);
        boost::system::error_code ec;
        entry.expireAfter(limits.transfer);
        http::read(stream, buffer, parser, ec);
        // After body_limit the headers are parsed, so a 413 can still be built; any other read
        // error ends the connection.
        const bool tooLarge = ec == http::error::body_limit;
        if (ec && !tooLarge) return;
        const auto& msg = parser.get();
        bool wellFormed = false;
        Request request = toRequest(msg, wellFormed);

        // WebSocket upgrades are handed off only on TLS connections that have a handler, a
        // well-formed request and a served slot.
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            if (upgrade && wellFormed && !tooLarge && entry.served() && boost::beast::websocket::is_upgrade(msg)) {
                if (log != nullptr) {
                    log->record(RequestRecord{0, name, request.method, request.target, request.path, "", "", ""});
                }
                // The WebSocket session bounds its own waits.
                entry.expireAfter(std::chrono::hours(24));
                // The handler receives the stream and the buffer, so bytes already read past the
                // request reach it; this thread then leaves the connection to it.
                upgrade(request, parser.release(), stream, buffer);
                return;
            }
        }
        std::optional<Fault> fault;
        // Refused, oversized and malformed requests take no fault, so they do not use up a fault's
        // count.
        if (faults != nullptr && wellFormed && !tooLarge && entry.served()) {
            fault = faults->take(name, request.method, request.path);
        }
        if (log != nullptr) {
            log->record(RequestRecord{0, name, request.method, request.target, request.path, request.header("range"),
                                      request.body, fault ? fault->modeName() : std::string()});
        }
        // drop closes before anything is written, so the client sees the connection end with no
        // status line.
        if (fault && fault->mode == Fault::Mode::Drop) {
            raw.close(ec);
            return;
        }
        if (fault && fault->mode == Fault::Mode::Stall) {
            // The cap of 1e8 seconds keeps the millisecond conversion in range, and the extra
            // transfer time covers the close after the wait.
            entry.expireAfter(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::duration<double>(std::min(fault->seconds, 1e8))) + limits.transfer);
            stop.waitFor(fault->seconds);
            raw.close(ec);
            return;
        }

        Response response;
        // The checks run in order: 503 for connections past the limit, then 413, then 400, then a
        // scripted status, and only then the router.
        if (!entry.served()) {
            response = Response::error(503, "too many connections");
        } else if (tooLarge) {
            response = Response::error(413, "request body larger than " + std::to_string(limits.bodyLimit) + " bytes");
        } else if (!wellFormed) {
            response = Response::error(400, "malformed request target");
        } else if (fault && fault->mode == Fault::Mode::Status) {
            response = Response::error(fault->status, "scripted fault");
            // A scripted body replaces the JSON error text and is labelled as HTML.
            if (!fault->body.empty()) {
                response.body = fault->body;
                response.setHeader("Content-Type", "text/html;charset=utf-8");
            }
        } else {
            request.ignoreRange = fault && fault->mode == Fault::Mode::IgnoreRange;
            try {
                response = router.handle(request);
            } catch (const std::exception& e) {
                std::cerr << "devserver: " << request.method << " " << request.target << " failed: " << e.what()
                          << std::endl;
                // A throwing handler becomes a 500 that carries its message, so the connection
                // stays usable.
                response = Response::error(500, e.what());
            }
        }
        // Encryption runs after routing, so it covers router answers and error answers alike.
        if (fault && fault->mode == Fault::Mode::Encrypt) {
            try {
                encryptResponseBody(response, fault->timestamp, fault->wrongSignature);
            } catch (const std::exception& e) {
                response = Response::error(500, e.what());
            }
        }
        if (fault && fault->mode == Fault::Mode::WrongBytes) {
            // Each byte is bitwise inverted (0x00 becomes 0xFF), which keeps the length unchanged.
            for (char& c : response.body) c = static_cast<char>(~static_cast<unsigned char>(c));
        }

        const bool truncate = fault && fault->mode == Fault::Mode::Truncate;
        // Truncation, 413 and 503 always close the connection; otherwise the client's keep-alive
        // choice is kept.
        const bool keepAlive = msg.keep_alive() && !truncate && !tooLarge && entry.served();
        // contentLength is set only by HEAD answers, where the body is empty; every other answer
        // counts its body.
        const long long length =
            response.contentLength >= 0 ? response.contentLength : static_cast<long long>(response.body.size());
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        for (const auto& [key, value] : response.headers) head += key + ": " + value + "\r\n";
        // The full length is always announced, even when truncate sends less, which is what makes
        // the body look cut off.
        head += "Content-Length: " + std::to_string(length) + "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        entry.expireAfter(limits.transfer);
        net::write(stream, net::buffer(head), ec);
        if (ec) return;

        // HEAD answers carry headers only.
        if (request.method != "HEAD") {
            std::size_t count = response.body.size();
            if (truncate) {
                // With bytes -1, half is sent, so a 1000-byte body sends 500; a count larger than
                // the body sends it whole.
                count = fault->bytes < 0 ? count / 2 : std::min<std::size_t>(count, static_cast<std::size_t>(fault->bytes));
            }
            if (!sendBody(stream, response.body, count, fault, entry)) return;
        }
        if (!keepAlive) {
            // Draining happens only after a 413, whose unread body would otherwise make the close
            // reset the connection before the answer is read.
            if (tooLarge) drain(raw, entry);
            raw.shutdown(tcp::socket::shutdown_send, ec);
            raw.close(ec);
            return;
        }
    }
}

}  // namespace ZELK::DevServer
