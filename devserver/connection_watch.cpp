/*
 * Tracks admitted sockets by id in a map under one mutex, while a background thread sleeps until
 * the earliest deadline and shuts down each socket whose deadline has passed. admit hands out an
 * Entry, which sets deadlines through setDeadline and, when destroyed, calls release to close the
 * duplicate descriptor and free its slot.
 */
#include "devserver/connection_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZELK::DevServer {

ConnectionWatch::ConnectionWatch(std::size_t served, std::size_t refused)
    : servedLimit_(served), refusedLimit_(refused), thread_([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::unique_ptr<ConnectionWatch::Entry> ConnectionWatch::admit(int fd) {
    std::lock_guard lock(mutex_);
    const bool served = servedCount_ < servedLimit_;
    // Past the served limit, size minus servedCount_ counts refused entries: with limits 2 and 1,
    // a third concurrent connection is admitted unserved and a fourth gets nullptr.
    if (!served && watched_.size() - servedCount_ >= refusedLimit_) return nullptr;
    // The close-on-exec duplicate is the watch's own descriptor, and a failed duplicate refuses
    // the connection.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    const long id = nextId_++;
    // A max deadline means no timeout until expireAfter sets one.
    watched_.emplace(id, Watched{copy, served, Clock::time_point::max()});
    if (served) ++servedCount_;
    return std::unique_ptr<Entry>(new Entry(*this, id, served));
}

void ConnectionWatch::setDeadline(long id, Clock::time_point deadline) {
    {
        std::lock_guard lock(mutex_);
        watched_.at(id).deadline = deadline;
    }
    wake_.notify_all();
}

void ConnectionWatch::release(long id) {
    std::lock_guard lock(mutex_);
    auto it = watched_.find(id);
    ::close(it->second.fd);
    if (it->second.served) --servedCount_;
    watched_.erase(it);
}

void ConnectionWatch::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (auto& [id, w] : watched_) {
            if (w.deadline <= now) {
                ::shutdown(w.fd, SHUT_RDWR);
                w.deadline = Clock::time_point::max();
            } else if (w.deadline < next) {
                next = w.deadline;
            }
        }
        // With no pending deadline the thread waits for a notify, which setDeadline and the
        // destructor send.
        if (next == Clock::time_point::max()) wake_.wait(lock);
        else wake_.wait_until(lock, next);
    }
}

ConnectionWatch::Entry::~Entry() { watch_.release(id_); }

void ConnectionWatch::Entry::expireAfter(std::chrono::milliseconds limit) {
    watch_.setDeadline(id_, Clock::now() + limit);
}

}  // namespace ZELK::DevServer
