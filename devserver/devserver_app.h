#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devserver/http_listener.h"

namespace ZELK::DevServer {

struct ServerOptions {
    std::filesystem::path content;     // content folder made by the content builder (required)
    std::filesystem::path portFile;    // JSON with ports and the CA path, written once all listen
    std::filesystem::path stateDir;    // where the generated certificates go
    std::filesystem::path certDir;     // load ca.pem/server.pem/server-key.pem from here instead
    std::filesystem::path faultsFile;  // faults in force at start
    std::filesystem::path requestLog;  // JSON-lines request log
    unsigned short mainPort = 0;       // HTTPS: launcher API, files, collectors, provision
    unsigned short mirrorPort = 0;     // HTTPS: the provision mirror host
    unsigned short httpPort = 0;       // plain HTTP with the same routes
    unsigned short controlPort = 0;    // plain HTTP test control
    ConnectionLimits limits;           // per listener
    long parentPid = 0;                // when set, the server stops once this parent is gone

    // Parses "--name value" pairs; throws std::invalid_argument on a bad one.
    static ServerOptions parse(const std::vector<std::string>& args);
    static const char* usage();
};

// The whole stand-in server: content, certificates, the four listeners,
// faults and the request log. Constructing it binds every port and writes
// the port file; any failure throws std::runtime_error before the port file
// exists, so a starting test never sees a half-alive server.
// Thread-safety: construct and destroy on one thread; listeners serve on
// their own threads meanwhile.
class DevServerApp {
public:
    explicit DevServerApp(const ServerOptions& options);
    ~DevServerApp();
    DevServerApp(const DevServerApp&) = delete;
    DevServerApp& operator=(const DevServerApp&) = delete;

    // The port file's JSON text.
    std::string info() const;
    // Lets stalls and slow links end; connection threads finish with the process.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ZELK::DevServer
