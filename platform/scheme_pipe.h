#pragma once

// The agent's scheme pipe. Stands in for the named pipe
// "\\.\pipe\LauncherAgentSchemePipe": a SOCK_SEQPACKET Unix socket
// "<runtime>/LauncherAgentSchemePipe" (the runtime folder is 0700, the socket
// 0600). Each connection carries exactly one 1024-byte frame from client to
// server: the scheme text, NUL-terminated, NUL-padded; there is no reply.
// The server accepts only peers of its own user (SO_PEERCRED), serves one
// connection at a time, drops a client that stays silent past a time-out and
// can be stopped from another thread. Not emulated: the Windows access list
// (peers of other users are refused instead of admitted), pipe instances,
// overlapped I/O.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ZELK::Platform::SchemePipe {

inline constexpr std::size_t kFrameSize = 1024;
// How long the server waits for the frame of a connected client.
inline constexpr std::chrono::milliseconds kDefaultReadTimeout{2000};
// How long a client waits while the server is busy with other clients.
inline constexpr std::chrono::milliseconds kBusyWait{20000};

// "<runtime>/LauncherAgentSchemePipe".
std::filesystem::path defaultPath();

// The 1024-byte frame of `text`: its first 1023 bytes, then NUL bytes.
std::string encodeFrame(std::string_view text);
// The text of a received frame: the bytes up to the first NUL, at most
// `size` bytes (a full frame without a NUL gives all its bytes).
std::string decodeFrame(const char* bytes, std::size_t size);

// ---- The scheme text that crosses the pipe --------------------------------

enum class TextCheck {
    Accepted,
    NotScheme,        // does not start with "zelklauncher:"
    TooLong,          // more than 1023 bytes
    ControlCharacter, // a byte below 0x20 or 0x7F
    NotUtf8,          // bytes that are not well-formed UTF-8
    NoAppId,          // no non-empty app_id value
    UnsafeAppId,      // the decoded app_id is not a safe id (core/app_id.h)
};
const char* describe(TextCheck check);

// Judges a scheme text before anything acts on it.
TextCheck checkText(std::string_view text);

// The text with the value of every "web_idp_token=" pair replaced by "***",
// for log lines.
std::string redactForLog(std::string_view text);

// The program arguments that a command text stands for. The text is the start
// link with "&dummy=not_use" at its end, then the extra arguments as
// joinCommandArguments writes them: the link stays one argument (blanks in it
// included) and the extras follow one each, as the sender held them. A text
// without that marker is one argument.
std::vector<std::string> commandArguments(const std::string& text);

// ---- Client ------------------------------------------------------------------

enum class SendResult {
    Sent,
    NoServer,         // no socket, or nobody listening on it
    Busy,             // the server stayed busy for the whole wait
    WrongPeer,        // the socket's owner is another user
    ConnectFailed,    // the connection failed for another reason
    WriteFailed,      // connected, but the frame could not be written
};

struct SendOutcome {
    SendResult result = SendResult::ConnectFailed;
    int error = 0;  // errno of the failed call; 0 when sent
};

// Connects, writes the frame of `text` in one packet and closes. Waits up to
// `busyWait` while the server's queue is full. Any thread.
SendOutcome sendText(const std::filesystem::path& socket, std::string_view text,
                     std::chrono::milliseconds busyWait = kBusyWait);

// ---- Server ------------------------------------------------------------------

// One listening socket. run() serves connections one after another on the
// calling thread until stop() is called from any thread; the callback runs on
// run()'s thread, so frames are handled strictly in turn. Every descriptor is
// opened with O_CLOEXEC and closed by the server; the socket file is removed
// when the server is destroyed. Thread-safety: stop() from any thread; run()
// from one thread at a time.
class Server {
public:
    using TextCallback = std::function<void(const std::string&)>;
    // A failure that the owner logs: the operation's fixed text and the errno.
    using ErrorCallback = std::function<void(const std::string& operation, int error)>;

    struct Options {
        std::chrono::milliseconds readTimeout = kDefaultReadTimeout;
        uid_t allowedUid;  // peers of any other user are refused
        Options();
    };

    // Binds and listens on `socket` (a stale socket file there is replaced; any
    // other file there makes it fail with EEXIST). Null with `error` set on
    // failure.
    static std::unique_ptr<Server> open(const std::filesystem::path& socket, Options options,
                                        std::error_code& error);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::filesystem::path& path() const;

    // Serves until stopped, or until accepting fails for good ("ConnectNamedPipe
    // failed. Error: " to `onError`). Failures of one connection ("ReadFile
    // failed. Error: ", "Peer refused. Uid: ") and a lack of descriptors for
    // the next client ("Failed to create named pipe. Error: ") go to
    // `onError` and the server goes on. Returns at once after stop().
    void run(const TextCallback& onText, const ErrorCallback& onError);

    // Makes run() return (or return at once when it has not started). Safe to
    // call more than once.
    void stop();

    // Waits until run() has returned, at most `limit`; true when it has (or
    // never ran).
    bool waitStopped(std::chrono::milliseconds limit);

    struct State;

private:
    explicit Server(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ZELK::Platform::SchemePipe
