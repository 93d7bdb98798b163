#pragma once

#include "testsupport/loopback_listener.h"

#include <string>

namespace ZELK::TestSupport {

// A listener on 127.0.0.1 that lets connections into its backlog and never
// reads or answers them: a client's first request waits on it until the
// client gives up or the server goes.
class SilentServer {
public:
    // Throws std::runtime_error when it cannot listen.
    SilentServer() = default;

    int port() const { return listener_.port(); }
    // "https://127.0.0.1:<port>": the programs' requests are TLS.
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port()); }

private:
    LoopbackListener listener_{"silent server", 16};
};

}  // namespace ZELK::TestSupport
