#pragma once

#include <memory>
#include <string>

namespace ZELK::DevServer {

class Router;
class FaultPlan;
class RequestLog;
class StopSignal;
struct CertificateFiles;

// One listening socket on 127.0.0.1 serving HTTP/1.1, over TLS when given
// certificates. Each connection gets its own thread with blocking I/O, so a
// scripted stall or slow link holds only its own connection. Requests go
// through the fault plan and the request log when those are given.
// The router, plan, log and stop signal are not owned and must outlive every
// connection, in practice the process. start() may be called once. Connection
// threads are detached and share the listener's state, so destroying the
// listener closes the socket without pulling state from under them.
class HttpListener {
public:
    // Binds at once; throws std::runtime_error ("bind 127.0.0.1:<port>: ...")
    // when the port is taken. Port 0 picks a free port.
    HttpListener(std::string name, unsigned short port, const CertificateFiles* tls, const Router& router,
                 FaultPlan* faults, RequestLog* log, StopSignal& stop);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    unsigned short port() const;
    const std::string& name() const;
    std::string scheme() const;
    void start();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ZELK::DevServer
