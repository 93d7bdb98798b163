/*
 * Relays end signals through a pipe: install makes a close-on-exec pipe, starts a thread blocked
 * reading one byte from it, publishes the write end in wakeWriteFd and only then installs the
 * handlers. The handler writes the signal number as a byte. The thread calls onEnd for any byte
 * but kQuit, and the destructor writes kQuit to end it.
 */
#include "platform/end_signal_relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

namespace ZELK::Platform {

namespace {

std::atomic<int> wakeWriteFd{-1};  // the one relay's pipe, written by the handler

void onEndSignal(int signal) {
    // Saved and restored because the write may change errno under the code the signal interrupted.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    const int fd = wakeWriteFd.load();
    if (fd >= 0) {
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

// No signal number is 0, so this byte cannot be mistaken for a signal.
constexpr char kQuit = 0;  // written by the destructor to end the thread
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

struct EndSignalRelay::State {
    int readFd = -1;
    int writeFd = -1;
    std::thread thread;
};

std::unique_ptr<EndSignalRelay> EndSignalRelay::install(std::function<void()> onEnd) {
    auto state = std::make_unique<State>();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    state->readFd = fds[0];
    state->writeFd = fds[1];
    const int readFd = fds[0];
    state->thread = std::thread([readFd, onEnd = std::move(onEnd)] {
        char byte = kQuit;
        ssize_t got;
        do {
            got = ::read(readFd, &byte, 1);
        } while (got < 0 && errno == EINTR);
        // Only one byte is ever read, so onEnd runs at most once; later signals stay unread in the
        // pipe.
        if (got == 1 && byte != kQuit) onEnd();
    });
    // The handlers are installed only after the write end is published, so the first signal always
    // finds the pipe.
    wakeWriteFd.store(fds[1]);
    struct sigaction action {};
    action.sa_handler = &onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndSignals) ::sigaction(sig, &action, nullptr);
    return std::unique_ptr<EndSignalRelay>(new EndSignalRelay(std::move(state)));
}

EndSignalRelay::EndSignalRelay(std::unique_ptr<State> state) : state_(std::move(state)) {}

EndSignalRelay::~EndSignalRelay() {
    for (int sig : kEndSignals) std::signal(sig, SIG_DFL);
    // The handlers are reset before the quit byte is written. If onEnd already ran, the thread has
    // already returned and join does not wait.
    wakeWriteFd.store(-1);
    const char quit = kQuit;
    ssize_t ignored = ::write(state_->writeFd, &quit, 1);
    (void)ignored;
    if (state_->thread.joinable()) state_->thread.join();
    ::close(state_->readFd);
    ::close(state_->writeFd);
}

}  // namespace ZELK::Platform
