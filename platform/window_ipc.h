#pragma once

// Messages to another process's window. Stands in for WM_COPYDATA and window
// activation across processes: a program that owns a window listens on the
// Unix socket "<runtime>/<program>-<pid>.sock" (SOCK_SEQPACKET, mode 0600,
// peers checked with SO_PEERCRED to be the same user), and a sender finds the
// window by program name or process id. Each message travels as one packet on
// its own connection and is acknowledged with one byte once the window's loop
// has handed it out, as SendMessage returns after the window procedure. Not
// emulated: the value a window procedure returns, windows of other users,
// programs that do not open an endpoint.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ZELK::Platform {

class MessageLoop;

namespace WindowIpc {

// How long a sender waits for the acknowledgement.
inline constexpr std::chrono::milliseconds kAckTimeout{5000};
// Largest WM_COPYDATA block an endpoint accepts.
inline constexpr std::size_t kMaxBlockSize = 64 * 1024;

enum class SendResult {
    Delivered,          // the window's loop handed the message out
    NoWindow,           // no endpoint, or nobody listening on it
    Rejected,           // the endpoint belongs to another user, or the block is too large
    NoAcknowledgement,  // sent, but no acknowledgement within the time-out
    NotHandled,         // the endpoint could not hand it out (for activation: no visible window)
    Failed,             // a socket call failed
};
const char* describe(SendResult result);

// "<runtime>/<program>-<pid>.sock".
std::filesystem::path endpointPath(const std::string& program, long pid);

// The endpoint of a running process of the calling user; nothing when it has
// none.
std::optional<std::filesystem::path> findByPid(long pid);
// The endpoint of the earliest-started running process of that program name.
std::optional<std::filesystem::path> findByProgram(const std::string& program);

// Hands a WM_COPYDATA block (`tag` is dwData) to the endpoint's main window
// and waits at most `timeout` for the acknowledgement.
SendResult sendCopyData(const std::filesystem::path& endpoint, std::uint64_t tag,
                        std::string_view block, std::chrono::milliseconds timeout = kAckTimeout);

// Brings the endpoint's main window to the front when it is visible
// (restored when minimised) and waits for the acknowledgement.
SendResult activate(const std::filesystem::path& endpoint,
                    std::chrono::milliseconds timeout = kAckTimeout);

// The receiving side: a listener thread that passes incoming messages to
// the main window of one message loop. Removes its socket file when
// destroyed. Thread-safe; the destructor joins the listener.
class Endpoint {
public:
    // Listens under `program` and the calling process's id for `loop`.
    static std::unique_ptr<Endpoint> open(MessageLoop& loop, const std::string& program,
                                          std::error_code& error);
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    const std::filesystem::path& path() const;

    struct State;

private:
    explicit Endpoint(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The process's own endpoint, opened once, for `loop`, under the program's
// image file name. Later calls keep the first. True when it listens.
bool openProcessEndpoint(MessageLoop& loop);
// Removes the socket file of the process's endpoint, for a process that
// ends without running its destructors (_exit); its listener stays until
// then. Nothing when none was opened.
void removeProcessEndpointFile();

// The calling program's image file name ("Zelk_Updater", ...).
std::string currentProgramName();

}  // namespace WindowIpc
}  // namespace ZELK::Platform
