#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace ZELK::DevServer {

class Router;
class FaultPlan;
class RequestLog;
struct Request;
class StopSignal;
struct CertificateFiles;

// What one listener allows a client, as a small HTTP server should: a
// connection that sends nothing for `idle`, or takes longer than `transfer` to
// send a request or to take a slice of the answer, is closed; connections
// beyond `maxConnections` get 503 and are closed; request bodies above
// `bodyLimit` get 413.
struct ConnectionLimits {
    std::chrono::milliseconds idle{std::chrono::seconds(30)};
    std::chrono::milliseconds transfer{std::chrono::seconds(30)};
    std::size_t maxConnections = 256;
    std::size_t bodyLimit = 4u * 1024 * 1024;
};

// One listening socket on 127.0.0.1 serving HTTP/1.1, over TLS when given
// certificates. Each connection gets its own thread with blocking I/O, so a
// scripted stall or slow link holds only its own connection; the limits bound
// how many such threads there are and how long each may wait on its client. Requests go
// through the fault plan and the request log when those are given.
// The router, plan, log and stop signal are not owned and must outlive every
// connection, in practice the process. start() may be called once. Connection
// threads are detached and share the listener's state, so destroying the
// listener closes the socket without pulling state from under them.
class HttpListener {
public:
    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>;
    // Takes over a TLS connection whose request asks for a WebSocket upgrade,
    // on the connection's thread; the connection ends when it returns. The
    // socket runs on an I/O context of its own, which the handler may run.
    using UpgradeHandler = std::function<void(const Request&, boost::beast::http::request<boost::beast::http::string_body>,
                                              TlsStream&, boost::beast::flat_buffer&)>;

    // Binds at once; throws std::runtime_error ("bind 127.0.0.1:<port>: ...")
    // when the port is taken. Port 0 picks a free port.
    HttpListener(std::string name, unsigned short port, const CertificateFiles* tls, const Router& router,
                 FaultPlan* faults, RequestLog* log, StopSignal& stop, ConnectionLimits limits = {});
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    unsigned short port() const;
    const std::string& name() const;
    std::string scheme() const;
    // Before start(); only TLS listeners upgrade.
    void setUpgradeHandler(UpgradeHandler handler);
    void start();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ZELK::DevServer
