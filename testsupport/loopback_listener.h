#pragma once

namespace ZELK::TestSupport {

// A TCP socket listening on 127.0.0.1 at a port the system picks (so test
// runs beside each other never share one); closed on destruction.
class LoopbackListener {
public:
    // Throws std::runtime_error naming `owner` when it cannot listen.
    LoopbackListener(const char* owner, int backlog);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace ZELK::TestSupport
