/*
 * Carries one scheme text per connection from a launcher process to the running agent over a
 * SOCK_SEQPACKET Unix socket, and judges that text before anything acts on it. The client half
 * (sendText) connects, checks that the socket belongs to its own user and sends one fixed-size
 * frame made by encodeFrame. The server half keeps its descriptors in Server::State: open binds
 * the socket and records its inode, run loops over accept, peer check, a read bounded by a
 * time-out, and the text callback, and stop signals an eventfd that every wait in run also polls.
 * checkText and commandArguments parse what arrives.
 */
#include "platform/scheme_pipe.h"

#include "core/app_id.h"
#include "core/base_dirs.h"
#include "core/constants.h"
#include "core/unique_fd.h"
#include "core/percent_encoding.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_commandline_text.h"
#include "platform/link_token.h"
#include "platform/wide_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ZELK::Platform::SchemePipe {
namespace {

// Ends the start link inside a command text; commandArguments splits the text there into the link
// and its extra arguments.
constexpr std::string_view kDummyMarker = "&dummy=not_use";

// The path must leave room for the terminating NUL in sun_path; the zeroed structure supplies that
// NUL.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.data(), text.size());
    return true;
}

// On a connected Unix socket SO_PEERCRED gives the other end's credentials: the client learns the
// listener's owner, and the server learns the client's user.
bool peerUid(int fd, uid_t& uid) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    uid = credentials.uid;
    return true;
}

// Someone accepts connections on the socket file.
bool listenerAlive(const sockaddr_un& address) {
    // Non-blocking, so the probe never waits on a full queue; EAGAIN there still means that
    // someone is listening, while ECONNREFUSED marks a socket file that nobody serves.
    Core::UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) return false;
    int rc = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return rc == 0 || errno == EAGAIN;
}

}  // namespace

std::filesystem::path defaultPath() {
    return Core::BaseDirs::runtimeDir() / Core::LauncherConstants::agentSchemePipeSocketName;
}

std::string encodeFrame(std::string_view text) {
    std::string frame(kFrameSize, '\0');
    // At most 1023 bytes are copied, so every frame ends in at least one NUL: a 2000-byte text
    // keeps its first 1023 bytes.
    std::memcpy(frame.data(), text.data(), std::min(text.size(), kFrameSize - 1));
    return frame;
}

std::string decodeFrame(const char* bytes, std::size_t size) {
    // A short packet of 40 bytes gives at most those 40 bytes, even when none of them is NUL.
    size = std::min(size, kFrameSize);
    const void* nul = std::memchr(bytes, '\0', size);
    return std::string(bytes, nul ? static_cast<const char*>(nul) - bytes : size);
}

const char* describe(TextCheck check) {
    switch (check) {
    case TextCheck::Accepted: return "accepted";
    case TextCheck::NotScheme: return "not a zelklauncher: text";
    case TextCheck::TooLong: return "longer than 1023 bytes";
    case TextCheck::ControlCharacter: return "holds a control character";
    case TextCheck::NotUtf8: return "not UTF-8 text";
    case TextCheck::NoAppId: return "no app_id value";
    case TextCheck::UnsafeAppId: return "app_id is not 1 to 64 of [A-Za-z0-9._-]";
    }
    return "unknown";
}

TextCheck checkText(std::string_view text) {
    // Length is judged first, so an overlong text is TooLong whatever else it holds, matching what
    // encodeFrame would cut.
    if (text.size() > kFrameSize - 1) return TextCheck::TooLong;
    if (text.substr(0, Core::LauncherConstants::launcherUrlScheme.size()) !=
        Core::LauncherConstants::launcherUrlScheme) {
        return TextCheck::NotScheme;
    }
    // Bytes of 0x80 and above pass here; the UTF-8 check below judges them.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return TextCheck::ControlCharacter;
    }
    try {
        (void)WideText::fromUtf8(std::string(text));
    } catch (const std::range_error&) {
        return TextCheck::NotUtf8;
    }
    const std::string appId = Core::LauncherCommandlineManager::getAppIdFromCommandLine(std::string(text));
    if (appId.empty()) return TextCheck::NoAppId;
    // The app_id is judged after percent-decoding, so an encoded character counts as the character
    // it stands for.
    if (!Core::isSafeAppId(Core::urlDecode(appId))) return TextCheck::UnsafeAppId;
    return TextCheck::Accepted;
}

std::string redactForLog(std::string_view text) { return LinkToken::redacted(text); }

std::vector<std::string> commandArguments(const std::string& text) {
    // The link ends at its first marker that is followed by the end or a
    // blank: the rebuilt link holds one marker, at its end, and an extra
    // argument may end like the marker too.
    std::size_t linkEnd = std::string::npos;
    // A marker followed by other characters is skipped: in "…&dummy=not_use2&dummy=not_use --x"
    // the link ends after the second marker, just before " --x".
    for (std::size_t at = text.find(kDummyMarker); at != std::string::npos && linkEnd == std::string::npos;
         at = text.find(kDummyMarker, at + 1)) {
        std::size_t end = at + kDummyMarker.size();
        if (end == text.size() || text[end] == ' ') linkEnd = end;
    }
    // No qualifying marker means the whole text, blanks included, is a single argument.
    if (linkEnd == std::string::npos) return {text};
    std::vector<std::string> arguments{text.substr(0, linkEnd)};
    // Everything after the link, starting with its blank, is split by the same rules that joined
    // the extra arguments.
    for (std::string& extra : Core::splitCommandArguments(std::string_view(text).substr(linkEnd))) {
        arguments.push_back(std::move(extra));
    }
    return arguments;
}

SendOutcome sendText(const std::filesystem::path& socket, std::string_view text,
                     std::chrono::milliseconds busyWait) {
    sockaddr_un address;
    if (!fillAddress(socket, address)) return {SendResult::ConnectFailed, ENAMETOOLONG};
    Core::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return {SendResult::ConnectFailed, errno};

    // A blocking connect to a listener whose queue is full waits for room up
    // to the send time-out, then fails with EAGAIN.
    timeval timeout{};
    // Milliseconds become a timeval: 20000 gives 20 s, 0 µs, and 1500 gives 1 s, 500000 µs.
    timeout.tv_sec = static_cast<time_t>(busyWait.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((busyWait.count() % 1000) * 1000);
    if (timeout.tv_sec == 0 && timeout.tv_usec == 0) timeout.tv_usec = 1;  // 0 would wait forever
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        // These mean that no agent serves this path: the file is missing, nobody listens on it, or
        // it is not a socket.
        if (error == ENOENT || error == ECONNREFUSED || error == ENOTSOCK) {
            return {SendResult::NoServer, error};
        }
        if (error == EAGAIN || error == EWOULDBLOCK) return {SendResult::Busy, error};
        return {SendResult::ConnectFailed, error};
    }
    uid_t owner = 0;
    // The check happens before anything is sent, so a socket made by another user never receives
    // the text.
    if (!peerUid(fd.get(), owner)) return {SendResult::ConnectFailed, errno};
    if (owner != ::getuid()) return {SendResult::WrongPeer, EPERM};

    const std::string frame = encodeFrame(text);
    ssize_t written;
    do {
        // EINTR before any byte is sent is retried; MSG_NOSIGNAL makes a closed server give EPIPE
        // instead of killing the process with SIGPIPE.
        written = ::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return {SendResult::WriteFailed, errno};
    // A seqpacket send is all or nothing, so any count other than the full frame is reported as
    // EIO.
    if (static_cast<std::size_t>(written) != frame.size()) return {SendResult::WriteFailed, EIO};
    return {SendResult::Sent, 0};
}

// ---- Server ------------------------------------------------------------------

Server::Options::Options() : allowedUid(::getuid()) {}

struct Server::State {
    std::filesystem::path path;
    Options options;
    Core::UniqueFd listenFd;
    Core::UniqueFd stopFd;  // eventfd, readable once stop() was called
    // Identify the socket file this server bound, so the destructor removes only that file.
    dev_t device = 0;
    ino_t inode = 0;

    std::mutex mutex;  // guards running
    std::condition_variable stoppedChanged;
    bool running = false;
};

std::unique_ptr<Server> Server::open(const std::filesystem::path& socket, Options options,
                                     std::error_code& error) {
    error.clear();
    auto state = std::make_unique<State>();
    state->path = socket;
    state->options = options;

    sockaddr_un address;
    if (!fillAddress(socket, address)) {
        error = std::make_error_code(std::errc::filename_too_long);
        return nullptr;
    }
    struct stat existing{};
    // lstat does not follow a symbolic link, so a link at the path counts as a file of another
    // kind and gives EEXIST.
    if (::lstat(socket.c_str(), &existing) == 0) {
        // A socket left by an agent that did not end cleanly is replaced; one
        // that still has a listener, or a file of another kind, is not.
        if (!S_ISSOCK(existing.st_mode)) {
            error = std::make_error_code(std::errc::file_exists);
            return nullptr;
        }
        if (listenerAlive(address)) {
            error = std::make_error_code(std::errc::address_in_use);
            return nullptr;
        }
        ::unlink(socket.c_str());
    }

    state->listenFd.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    // Non-blocking and never read, so once stop() has written to it, it stays readable and every
    // later wait in run() ends at once.
    state->stopFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->listenFd.valid() || !state->stopFd.valid()) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    if (::bind(state->listenFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    // The bound file's device and inode are read after bind, when the file exists; a failure in
    // chmod, lstat or listen removes the file just made.
    struct stat bound{};
    // Mode 0600 before listen(), so no connection is possible earlier.
    if (::chmod(socket.c_str(), 0600) != 0 || ::lstat(socket.c_str(), &bound) != 0 ||
        ::listen(state->listenFd.get(), 16) != 0) {
        error = std::error_code(errno, std::generic_category());
        ::unlink(socket.c_str());
        return nullptr;
    }
    state->device = bound.st_dev;
    state->inode = bound.st_ino;
    return std::unique_ptr<Server>(new Server(std::move(state)));
}

Server::Server(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Stops before cleaning up; the socket descriptors close with State after this body.
Server::~Server() {
    stop();
    // Only our own socket file goes; a later server may have replaced it.
    struct stat current{};
    // The device and inode must both match; a socket created at the same path by a later server
    // has a different inode and stays.
    if (::lstat(state_->path.c_str(), &current) == 0 && current.st_dev == state_->device &&
        current.st_ino == state_->inode) {
        ::unlink(state_->path.c_str());
    }
}

const std::filesystem::path& Server::path() const { return state_->path; }

void Server::stop() {
    // Adds one to the eventfd counter; repeated calls only raise the count, and the result is
    // ignored because a counter that is already readable is enough.
    std::uint64_t one = 1;
    ssize_t ignored = ::write(state_->stopFd.get(), &one, sizeof one);
    (void)ignored;
}

bool Server::waitStopped(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // The predicate is true when run() has finished or never started, so a server that never ran
    // returns true at once.
    return state_->stoppedChanged.wait_for(lock, limit, [this] { return !state_->running; });
}

void Server::run(const TextCallback& onText, const ErrorCallback& onError) {
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->running = true;
    }
    auto report = [&](const std::string& operation, int error) {
        if (onError) onError(operation, error);
    };
    // Waits for `fd` or the stop event; 1 readable, 0 time-out, -1 stop.
    auto waitFor = [this](int fd, int timeoutMs) {
        // The stop event comes first so that it wins when both descriptors are ready; poll ignores
        // a negative fd, so waitFor(-1, ms) is a sleep that stop() can end.
        pollfd fds[2] = {{state_->stopFd.get(), POLLIN, 0}, {fd, POLLIN, 0}};
        while (true) {
            int rc = ::poll(fds, 2, timeoutMs);
            if (rc < 0 && errno == EINTR) continue;
            // A poll error also ends the wait as if stopped, which makes run() return.
            if (rc < 0 || (fds[0].revents & POLLIN)) return -1;
            return rc == 0 ? 0 : 1;
        }
    };

    while (waitFor(state_->listenFd.get(), -1) == 1) {
        Core::UniqueFd connection(::accept4(state_->listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            int error = errno;
            // These affect only the one pending connection or a signal, so the loop accepts again
            // straight away.
            if (error == EINTR || error == EAGAIN || error == ECONNABORTED) continue;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // No descriptor for the client's end: the pipe's next instance
                // could not be made. Pause instead of spinning on the queued
                // peer, and try again.
                report("Failed to create named pipe. Error: ", error);
                // Sleeps 100 ms while still answering stop(); without the pause, the queued peer
                // would keep the listen socket readable and the loop would spin.
                if (waitFor(-1, 100) == -1) break;
                continue;
            }
            // Waiting for a client failed for good.
            report("ConnectNamedPipe failed. Error: ", error);
            break;
        }
        uid_t uid = 0;
        if (!peerUid(connection.get(), uid)) {
            report("Peer check failed. Error: ", errno);
            continue;
        }
        // The uid is passed in the error slot, so the log line shows which user was refused.
        if (uid != state_->options.allowedUid) {
            report("Peer refused. Uid: ", static_cast<int>(uid));
            continue;
        }
        // Only the wait for data is bounded; a client that connects and stays silent for
        // readTimeout (2000 ms by default) is dropped.
        int ready = waitFor(connection.get(), static_cast<int>(state_->options.readTimeout.count()));
        if (ready == -1) break;
        if (ready == 0) {
            report("ReadFile failed. Error: ", ETIMEDOUT);
            continue;
        }
        char buffer[kFrameSize] = {};
        iovec vector{buffer, sizeof buffer};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        // poll has already reported the socket readable, so MSG_DONTWAIT only guards against
        // blocking if that changed; errno is saved before the reset, whose close could change it.
        ssize_t received = ::recvmsg(connection.get(), &message, MSG_DONTWAIT);
        int error = errno;
        // The client's connection closes before the callback runs, so a slow handler never keeps
        // the sender waiting.
        connection.reset();
        if (received < 0) {
            report("ReadFile failed. Error: ", error);
            continue;
        }
        if (received == 0) {
            // The client closed (or sent an empty packet) without a frame.
            report("ReadFile failed. Error: ", EPIPE);
            continue;
        }
        // A packet longer than 1024 bytes sets MSG_TRUNC; it is dropped whole rather than handled
        // as a cut frame.
        if (message.msg_flags & MSG_TRUNC) {
            // Longer than a frame: dropped whole, as a message-mode pipe does.
            report("ReadFile failed. Error: ", EMSGSIZE);
            continue;
        }
        // Without a callback the frame is read and dropped, so the loop still drains clients.
        if (!onText) continue;
        try {
            onText(decodeFrame(buffer, static_cast<std::size_t>(received)));
        } catch (const std::exception& failure) {
            // A throwing handler ends only this frame; the error slot is 0 because no errno
            // applies.
            report(std::string("Scheme handling failed: ") + failure.what() + ". Error: ", 0);
        }
    }

    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Cleared under the mutex before notifying, so a waitStopped() that checks its predicate
        // cannot miss the change.
        state_->running = false;
    }
    state_->stoppedChanged.notify_all();
}

}  // namespace ZELK::Platform::SchemePipe
