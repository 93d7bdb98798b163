// Stands in for WM_COPYDATA and activation across processes: one SOCK_SEQPACKET
// packet per message on "<runtime>/<program>-<pid>.sock", same-user peers only,
// a one-byte acknowledgement. Not emulated: the procedure's return value.
#include <atomic>
#include "platform/window_ipc.h"

#include "core/base_dirs.h"
#include "core/launcher_logger.h"
#include "core/logger.h"
#include "core/unique_fd.h"
#include "platform/message_loop.h"
#include "platform/message_queue.h"
#include "platform/misc.h"
#include "platform/proc_table_linux.h"
#include "platform/wide_text.h"

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ZELK::Platform::WindowIpc {
namespace {

// Frame kinds sit in the first byte of each packet and deliver() dispatches on them; any other
// kind byte is answered with a zero acknowledgement, which the sender reads as NotHandled.
constexpr char kCopyDataFrame = 'C';
constexpr char kActivateFrame = 'A';
// makeFrame writes this header and deliver reads it, so the block always starts at offset 9;
// handle() drops any packet shorter than 9 bytes without answering it.
constexpr std::size_t kHeaderSize = 9;  // kind, then dwData as 8 little-endian bytes
// How long an endpoint waits for its loop before it drops a message unacknowledged.
constexpr std::chrono::milliseconds kLoopWait{30000};

void logError(const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(1, "[WindowIpc] " + text);
}

// SO_PEERCRED reports the uid the peer had when it connected (or, seen from a client, when the
// server called listen). A failed getsockopt counts as a foreign peer, so neither end talks to a
// peer it could not identify.
bool sameUserPeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// Copies the path with its NUL. A path that would fill sun_path is refused rather than cut short,
// because a truncated name would address a different socket.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// "<program>-<pid>.sock" split into its parts.
bool parseEndpointName(const std::string& name, std::string& program, long& pid) {
    // Example: "launcher-1234.sock" gives program "launcher" and pid 1234. rfind keeps dashes
    // inside the program name, so "my-app-77.sock" gives "my-app" and 77. These are refused:
    // ".sock", "-5.sock" (dash first), "app-.sock" (no digits), "app-12a.sock" and "app-0.sock".
    static const std::string kSuffix = ".sock";
    if (name.size() <= kSuffix.size() ||
        name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return false;
    }
    const std::string stem = name.substr(0, name.size() - kSuffix.size());
    size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == stem.size()) return false;
    const std::string digits = stem.substr(dash + 1);
    // With at most 9 digits the value stays below 2^31, so std::stol cannot throw out_of_range
    // here and the pid fits pid_t.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return false;
    program = stem.substr(0, dash);
    pid = std::stol(digits);
    return pid > 0;
}

// A null program matches any program and a pid of 0 or less matches any pid. Results come in
// directory order, which is unspecified. If the runtime directory is missing or unreadable, ec is
// set, the loop never runs and the result is empty.
std::vector<std::pair<long, std::filesystem::path>> listEndpoints(const std::string* program,
                                                                  long pid) {
    std::vector<std::pair<long, std::filesystem::path>> result;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(Core::BaseDirs::runtimeDir(), ec)) {
        std::string name;
        long itemPid = 0;
        if (!parseEndpointName(item.path().filename().string(), name, itemPid)) continue;
        if (program != nullptr && name != *program) continue;
        if (pid > 0 && itemPid != pid) continue;
        // Removal errors go to ec and are ignored; the file is skipped either way.
        if (!ProcTable::isAlive(static_cast<pid_t>(itemPid))) {
            std::filesystem::remove(item.path(), ec);  // left behind by a program that died
            continue;
        }
        result.emplace_back(itemPid, item.path());
    }
    return result;
}

// Each message uses its own connection: connect, check that the listener's owner is this user,
// send the frame as one packet, then wait for a one-byte acknowledgement. Every failure maps to a
// SendResult instead of throwing.
SendResult exchange(const std::filesystem::path& endpoint, const std::string& frame,
                    std::chrono::milliseconds timeout) {
    sockaddr_un address{};
    if (!fillAddress(endpoint, address)) return SendResult::NoWindow;
    Core::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return SendResult::Failed;
    // A zero time-out would mean "wait for ever" to SO_SNDTIMEO.
    const long long waitMs = std::max<long long>(timeout.count(), 1);
    timeval tv{};
    // Example: 2500 ms gives tv_sec 2 and tv_usec 500000; a 0 ms time-out becomes 1 ms.
    tv.tv_sec = static_cast<time_t>(waitMs / 1000);
    tv.tv_usec = static_cast<suseconds_t>((waitMs % 1000) * 1000);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    // On a Unix socket, SO_SNDTIMEO also bounds a connect that blocks on a full backlog, which
    // ends with EAGAIN. ENOENT means no file; ECONNREFUSED means a file with nobody listening.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED) return SendResult::NoWindow;
        if (errno == EAGAIN || errno == EINPROGRESS) return SendResult::NoAcknowledgement;
        return SendResult::Failed;
    }
    if (!sameUserPeer(fd.get())) return SendResult::Rejected;
    // A SOCK_SEQPACKET send transfers the whole frame as one record or fails. EMSGSIZE means the
    // frame exceeds what the socket accepts.
    if (::send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        return errno == EMSGSIZE ? SendResult::Rejected : SendResult::Failed;
    }
    pollfd p{fd.get(), POLLIN, 0};
    // The acknowledgement deadline starts after the send, so connect and send may take up to the
    // time-out on top of it. After EINTR the remaining time is recomputed, so the wait stays
    // within the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return SendResult::NoAcknowledgement;
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return SendResult::NoAcknowledgement;
        break;
    }
    char ack = 0;
    // recv returns 0 when the endpoint closed without answering (a short frame, or a peer it
    // refused). A zero byte means the endpoint took the frame but could not deliver it.
    ssize_t n = ::recv(fd.get(), &ack, 1, 0);
    if (n != 1) return SendResult::NoAcknowledgement;
    return ack == 0 ? SendResult::NotHandled : SendResult::Delivered;
}

// The tag is written little-endian whatever the host order. Example: kind 'C' with tag 0x0102
// gives 'C', 0x02, 0x01 and six zero bytes, then the block.
std::string makeFrame(char kind, std::uint64_t tag, std::string_view block) {
    std::string frame(kHeaderSize, '\0');
    frame[0] = kind;
    for (int i = 0; i < 8; ++i) frame[1 + i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    frame.append(block.data(), block.size());
    return frame;
}

}  // namespace

// Owned by Endpoint. The listener thread holds a raw pointer to it, so the destructor must stop
// and join that thread before any member is released.
struct Endpoint::State {
    std::filesystem::path path;
    std::shared_ptr<detail::MessageQueue> queue;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::thread listener;

    // The steps run in this order: the stop byte wakes serve(), join waits for it to return, and
    // only then are the socket and pipe closed. listenFd is set only after a fully successful
    // open, so a State from a failed open never removes the endpoint's file.
    ~State() {
        if (stopPipe[1] >= 0) {
            char byte = 0;
            [[maybe_unused]] ssize_t n = ::write(stopPipe[1], &byte, 1);
        }
        if (listener.joinable()) listener.join();
        if (listenFd >= 0) {
            ::close(listenFd);
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
        for (int fd : stopPipe) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Runs on the listener thread and serves one client at a time. While deliver() waits on the
    // loop, other senders queue in the backlog. A stop byte wins over pending clients, and any
    // poll error other than EINTR ends the thread.
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            int rc = ::poll(fds, 2, -1);
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0 || (fds[1].revents & POLLIN) != 0) return;
            if ((fds[0].revents & POLLIN) == 0) continue;
            Core::UniqueFd client(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() >= 0) handle(client.get());
        }
    }

    // The receive buffer is one byte longer than the largest valid frame. With MSG_TRUNC, recv
    // returns the packet's real length even when the packet was cut, so n == frame.size() marks an
    // oversized block. Example: a block of kMaxBlockSize + 1 bytes is logged and answered with 0.
    // A packet that does not arrive within 2 s, a short packet and a foreign peer all get no
    // answer.
    void handle(int fd) {
        if (!sameUserPeer(fd)) {
            logError("refused a peer of another user on " + path.string());
            return;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return;
        std::string frame(kHeaderSize + kMaxBlockSize + 1, '\0');
        ssize_t n = ::recv(fd, frame.data(), frame.size(), MSG_TRUNC);
        if (n < static_cast<ssize_t>(kHeaderSize)) return;
        char result = 0;
        if (static_cast<size_t>(n) <= frame.size() - 1) {
            frame.resize(static_cast<size_t>(n));
            result = deliver(frame) ? 1 : 0;
        } else {
            logError("refused a block of " + std::to_string(n - kHeaderSize) + " bytes");
        }
        [[maybe_unused]] ssize_t sent = ::send(fd, &result, 1, MSG_NOSIGNAL);
    }

    // A copy-data frame decodes the tag little-endian and takes every byte after the header as the
    // block. The listener thread then waits up to kLoopWait on the main window's loop, and the
    // result of sendToMainWindow becomes the acknowledgement.
    bool deliver(const std::string& frame) {
        if (frame[0] == kCopyDataFrame) {
            WindowMessage message;
            message.id = WindowMessageId::kCopyData;
            for (int i = 0; i < 8; ++i) {
                message.dataTag |= static_cast<std::uint64_t>(static_cast<unsigned char>(frame[1 + i])) << (8 * i);
            }
            message.data = frame.substr(kHeaderSize);
            return queue->sendToMainWindow(std::move(message), kLoopWait);
        }
        if (frame[0] == kActivateFrame) {
            // Activation counts as handled only when a main window exists and its activate()
            // succeeds.
            std::shared_ptr<Window> window = queue->mainWindow();
            if (!window || !window->activate()) return false;
            // WM_ACTIVATE was queued; a null message behind it returns once
            // the window has handled it.
            return queue->sendToMainWindow(WindowMessage{}, kLoopWait);
        }
        return false;
    }
};

// Text for log lines. "unknown" covers a value outside the enumerators.
const char* describe(SendResult result) {
    switch (result) {
        case SendResult::Delivered: return "delivered";
        case SendResult::NoWindow: return "no window";
        case SendResult::Rejected: return "rejected";
        case SendResult::NoAcknowledgement: return "no acknowledgement";
        case SendResult::NotHandled: return "not handled";
        case SendResult::Failed: return "failed";
    }
    return "unknown";
}

// Builds the same name that parseEndpointName reads back. Example: program "launcher", pid 4321
// gives "<runtime>/launcher-4321.sock". Endpoint::open catches the std::system_error that this
// call may throw.
std::filesystem::path endpointPath(const std::string& program, long pid) {
    return Core::BaseDirs::runtimeDir() / (program + "-" + std::to_string(pid) + ".sock");
}

// Returns the first live endpoint with that pid, whatever its program. A pid of 0 or less is
// refused here, because listEndpoints would read it as "any pid".
std::optional<std::filesystem::path> findByPid(long pid) {
    if (pid <= 0) return std::nullopt;
    auto endpoints = listEndpoints(nullptr, pid);
    if (endpoints.empty()) return std::nullopt;
    return endpoints.front().second;
}

// Picks the same-user process that started earliest (smallest startTicks). On a tie, the first one
// listed stays. A process whose entry can't be read is skipped.
std::optional<std::filesystem::path> findByProgram(const std::string& program) {
    std::optional<std::filesystem::path> best;
    long long bestStart = 0;
    for (const auto& [pid, path] : listEndpoints(&program, 0)) {
        std::optional<ProcTable::Entry> entry = ProcTable::readProcess(static_cast<pid_t>(pid));
        if (!entry || entry->uid != ::geteuid()) continue;
        if (!best || entry->startTicks < bestStart) {
            best = path;
            bestStart = entry->startTicks;
        }
    }
    return best;
}

SendResult sendCopyData(const std::filesystem::path& endpoint, std::uint64_t tag,
                        std::string_view block, std::chrono::milliseconds timeout) {
    // Oversized blocks are refused before any connection is made, so the receiver never gets one
    // from this sender.
    if (block.size() > kMaxBlockSize) return SendResult::Rejected;
    return exchange(endpoint, makeFrame(kCopyDataFrame, tag, block), timeout);
}

SendResult activate(const std::filesystem::path& endpoint, std::chrono::milliseconds timeout) {
    // An activation frame is only the 9-byte header with tag 0.
    return exchange(endpoint, makeFrame(kActivateFrame, 0, {}), timeout);
}

Endpoint::Endpoint(std::unique_ptr<State> state) : state_(std::move(state)) {}
Endpoint::~Endpoint() = default;

const std::filesystem::path& Endpoint::path() const { return state_->path; }

// Steps in order: validate the name, create the stop pipe, create the socket, bind under a staging
// name, listen, chmod, rename into place, then start the listener. An early return releases the
// pipe through State's destructor and closes the socket itself.
std::unique_ptr<Endpoint> Endpoint::open(MessageLoop& loop, const std::string& program,
                                         std::error_code& error) {
    auto state = std::make_unique<State>();
    state->queue = loop.sharedQueue();
    try {
        state->path = endpointPath(program, static_cast<long>(::getpid()));
    } catch (const std::system_error& e) {
        error = e.code();
        return nullptr;
    }
    sockaddr_un address{};
    // A program name that is empty or contains '/' would produce a path outside the runtime
    // directory or one parseEndpointName rejects.
    if (program.empty() || program.find('/') != std::string::npos || !fillAddress(state->path, address)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return nullptr;
    }
    if (::pipe2(state->stopPipe, O_CLOEXEC) != 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category());
        return nullptr;
    }
    // The socket is bound under a private name and renamed into place once it
    // listens with its final mode: a sender that finds the endpoint's name is
    // never refused (connecting between bind and listen would be).
    static std::atomic<unsigned> stagingCount{0};  // endpoints of one process opened at once
    // Example: pid 4321 gives ".ep-4321-0", then ".ep-4321-1" for the next open. The counter keeps
    // concurrent opens in one process apart.
    const std::filesystem::path staging =
        state->path.parent_path() / (".ep-" + std::to_string(static_cast<long>(::getpid())) + "-" +
                                     std::to_string(stagingCount.fetch_add(1)));
    sockaddr_un stagingAddress{};
    if (!fillAddress(staging, stagingAddress)) {
        error = std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return nullptr;
    }
    ::unlink(staging.c_str());  // our own id: any file there is stale
    // Connecting to a Unix socket needs write permission on its file, so mode 0600 limits
    // connections to this user. rename then replaces any file already at the final name in one
    // step.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&stagingAddress), sizeof(stagingAddress)) != 0 ||
        ::listen(fd, 16) != 0 || ::chmod(staging.c_str(), 0600) != 0 ||
        ::rename(staging.c_str(), state->path.c_str()) != 0) {
        error = std::error_code(errno, std::generic_category());
        ::close(fd);
        ::unlink(staging.c_str());
        return nullptr;
    }
    state->listenFd = fd;
    // Only State's destructor joins the thread, so the pointer stays valid for the thread's whole
    // life.
    State* raw = state.get();
    state->listener = std::thread([raw] { raw->serve(); });
    error.clear();
    return std::unique_ptr<Endpoint>(new Endpoint(std::move(state)));
}

namespace {
std::mutex processEndpointMutex;                 // guards processEndpoint
std::unique_ptr<Endpoint> processEndpoint;       // the process's one endpoint
}  // namespace

// Idempotent: the first successful endpoint is kept, and `loop` is ignored once one exists. A
// failure is logged and leaves processEndpoint empty, so a later call tries again.
bool openProcessEndpoint(MessageLoop& loop) {
    std::lock_guard<std::mutex> lock(processEndpointMutex);
    if (processEndpoint) return true;
    std::error_code error;
    processEndpoint = Endpoint::open(loop, currentProgramName(), error);
    if (!processEndpoint) logError("cannot open the window endpoint: " + error.message());
    return processEndpoint != nullptr;
}

void removeProcessEndpointFile() {
    std::lock_guard<std::mutex> lock(processEndpointMutex);
    if (!processEndpoint) return;
    std::error_code error;
    // Only the name is removed: new senders can no longer find the endpoint, but the socket and
    // listener thread keep running until the Endpoint is destroyed.
    std::filesystem::remove(processEndpoint->path(), error);
}

std::string currentProgramName() { return ProcTable::imageFileName(ProcTable::selfExePath()); }

}  // namespace ZELK::Platform::WindowIpc

namespace ZELK::Platform::Misc {
namespace {

// ipcSend always sends exactly this many bytes, with the text padded by NULs. The text must be
// shorter than the block so at least one NUL follows it.
constexpr std::size_t kCopyDataBlockSize = 10000;

std::mutex ipcMutex;                        // guards the two below
bool ipcHooked = false;                     // a receiver is installed
std::function<void(std::string)> ipcCallback;

}  // namespace

// Only the first call does anything; later callbacks are ignored. An empty first callback still
// counts as installed, so no receiver can be added afterwards. The hook is installed before the
// endpoint opens, so no message arrives before it.
void ipcOpen(std::function<void(std::string)> callback) {
    {
        std::lock_guard<std::mutex> lock(ipcMutex);
        if (ipcHooked) return;  // the first receiver stays
        ipcHooked = true;
        if (callback) ipcCallback = std::move(callback);
    }
    MessageLoop& loop = MessageLoop::current();
    // The callback is copied under ipcMutex for each message and then called without the lock
    // held.
    loop.setHook([](const WindowMessage& message) {
        if (message.id != WindowMessageId::kCopyData || message.data.empty()) return;
        Core::Logger::Log("################   Copy Data Called ##############################");
        std::function<void(std::string)> callback;
        {
            std::lock_guard<std::mutex> lock(ipcMutex);
            callback = ipcCallback;
        }
        // Up to the first NUL, never past the block.
        const std::string text(message.data.c_str(), ::strnlen(message.data.c_str(), message.data.size()));
        if (callback) callback(text);
    });
    Core::Logger::Log("################       g_ZELKWndHook is NULL ##############################");
    WindowIpc::openProcessEndpoint(loop);
}

// std::stol accepts a leading number: "123abc" gives 123. "abc" throws invalid_argument and an
// out-of-range value throws out_of_range; both are logged and return false. Only a Delivered
// result counts as success.
bool ipcSend(const std::string& pid, const std::string& text) {
    long target = 0;
    try {
        target = std::stol(pid);
    } catch (const std::invalid_argument& e) {
        Core::Logger::Log("ipc Send Test std::invalid_argument");
        Core::Logger::Log(e.what());
        return false;
    } catch (const std::exception& e) {
        Core::Logger::Log("ipc Send Test std::exception");
        Core::Logger::Log(e.what());
        return false;
    }
    if (text.size() >= kCopyDataBlockSize) {
        WindowIpc::logError("text of " + std::to_string(text.size()) + " bytes not sent to process " +
                            std::to_string(target) + ": the block holds 9999 bytes and a NUL");
        return false;
    }
    std::optional<std::filesystem::path> endpoint = WindowIpc::findByPid(target);
    if (!endpoint) {
        WindowIpc::logError("process " + std::to_string(target) + " has no window to send to");
        return false;
    }
    std::string block(kCopyDataBlockSize, '\0');
    // Text with an embedded NUL is sent only up to that NUL. Since length is below 10000, the
    // block always ends in at least one NUL.
    const size_t length = ::strnlen(text.c_str(), text.size());
    std::memcpy(block.data(), text.data(), length);
    WindowIpc::SendResult result = WindowIpc::sendCopyData(*endpoint, 0, block);
    if (result != WindowIpc::SendResult::Delivered) {
        WindowIpc::logError("sending to process " + std::to_string(target) + ": " +
                            WindowIpc::describe(result));
        return false;
    }
    return true;
}

// Compares image file names byte by byte, ignoring ASCII case, among this user's processes; a
// process with no known executable path is skipped. Only the first match is tried. If it has no
// endpoint, nothing happens, and the result of activate is ignored.
void activeWindow(const std::string& name) {
    (void)WideText::fromUtf8(name);  // a name that is not UTF-8 throws std::range_error
    for (const ProcTable::Entry& entry : ProcTable::listOwnProcesses()) {
        if (entry.exePath.empty()) continue;
        const std::string image = ProcTable::imageFileName(entry.exePath);
        if (image.size() != name.size() ||
            !std::equal(image.begin(), image.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            continue;
        }
        // The first process of that name, as the system lists them.
        if (auto endpoint = WindowIpc::findByPid(entry.pid)) WindowIpc::activate(*endpoint);
        return;
    }
}

}  // namespace ZELK::Platform::Misc
