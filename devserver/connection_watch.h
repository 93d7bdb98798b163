#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace ZELK::DevServer {

// Bounds how long a connection thread may block and how many connections a
// listener holds. Connection threads use blocking I/O; the watch's one thread
// shuts down a socket whose deadline passed, which ends a blocked read or
// write on it at once. Each entry keeps its own duplicate of the socket's
// descriptor, so a descriptor number reused after the connection closed is
// never shut down by mistake.
// Thread-safety: all members may be called from any thread (mutex_).
class ConnectionWatch {
public:
    using Clock = std::chrono::steady_clock;

    // One watched connection; unregisters when destroyed.
    class Entry {
    public:
        ~Entry();
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        // The socket is shut down unless the next call finishes within `limit`.
        void expireAfter(std::chrono::milliseconds limit);
        // False for a connection beyond the served limit: it gets a refusal only.
        bool served() const { return served_; }

    private:
        friend class ConnectionWatch;
        Entry(ConnectionWatch& watch, long id, bool served) : watch_(watch), id_(id), served_(served) {}
        ConnectionWatch& watch_;
        long id_;
        bool served_;
    };

    // `served`: connections served at once; `refused`: further ones that still
    // get a refusal answer before the listener closes new ones outright.
    ConnectionWatch(std::size_t served, std::size_t refused);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // Registers the connected socket `fd`; nullptr when both limits are reached.
    std::unique_ptr<Entry> admit(int fd);

private:
    struct Watched {
        int fd;  // duplicate, owned
        bool served;
        Clock::time_point deadline;
    };
    void setDeadline(long id, Clock::time_point deadline);
    void release(long id);
    void run();

    const std::size_t servedLimit_;
    const std::size_t refusedLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<long, Watched> watched_;  // guarded by mutex_
    std::size_t servedCount_ = 0;      // guarded by mutex_
    long nextId_ = 0;                  // guarded by mutex_
    bool stopping_ = false;            // guarded by mutex_
    std::thread thread_;
};

}  // namespace ZELK::DevServer
