#pragma once

#include "webview_subprocess/chromium_process.h"
#include "webview_subprocess/devtools_port.h"
#include "webview_subprocess/link/link_frame.h"
#include "webview_subprocess/target_manager.h"
#include "webview_subprocess/zelk_app.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZELK::WebviewSubprocess {

struct EngineOptions {
    std::string chromiumPath = "/usr/lib/chromium/chromium";
    std::vector<std::string> switches;  // Chromium's switches, from the library
    // Where the engine's desktop-settings stand-in is put; none when empty.
    std::filesystem::path toolsFolder;
    std::chrono::milliseconds startTimeout{20000};
};

// The engine child's single-threaded loop: it relays DevTools traffic between
// the library (link) and Chromium (pipe) by the top level of each frame only,
// keeps its own commands' replies and the events its handlers need, and
// speaks the link's control messages. Writes never block: each side has an
// outgoing queue drained when its descriptor is writable, so neither peer can
// stall the loop. Thread: the program's main thread.
class EngineChild : private DevToolsPort {
public:
    EngineChild(int linkFd, EngineOptions options);
    ~EngineChild();

    // Runs until the library says "shutdown", the link closes or Chromium
    // ends; returns the program's exit code: 0 after an orderly stop, 1 when
    // Chromium could not start, 3 when Chromium was lost.
    int run();

    // For the watchdog's thread: ends Chromium's process group. From then on
    // run() returns 0, whichever thread ends the program first.
    void killChromium();

private:
    class Outbox {
    public:
        void push(std::string frame);
        bool empty() const { return frames_.empty(); }
        // Writes what the descriptor takes; false when the peer is gone.
        bool flush(int fd);
        std::size_t size() const { return frames_.size(); }

    private:
        std::deque<std::string> frames_;  // without their NULs, written with each
        std::size_t offset_ = 0;          // written bytes of the front frame
    };

    // DevToolsPort
    void command(const std::string& method, const nlohmann::json& params, const std::string& sessionId,
                 ReplyHandler onReply) override;
    void toLibrary(const nlohmann::json& message) override;

    bool startChromium();
    // This process's environment with the desktop-settings stand-in first on
    // PATH, when it could be put in place.
    std::vector<std::string> chromiumEnvironment() const;
    // A frame as the reader holds it (valid until its next append).
    void onLibraryFrame(std::string_view frame);
    void onChromiumFrame(std::string_view frame);
    void onControl(const nlohmann::json& message);
    bool readInto(int fd, EngineLink::FrameReader& reader);
    void drain(EngineLink::FrameReader& reader, void (EngineChild::*handle)(std::string_view));
    // A frame too long to take: a reply to one of ours or the library's
    // still gets an answer.
    void onSkippedChromiumFrame(const std::string& head);

    const int linkFd_;
    EngineOptions options_;
    std::unique_ptr<ChromiumProcess> chromium_;
    TargetManager targets_;
    ZelkApp app_;
    EngineLink::FrameReader fromLibrary_;
    EngineLink::FrameReader fromChromium_;
    Outbox toLibrary_;
    Outbox toChromium_;
    std::int64_t nextId_ = EngineLink::kChildFirstId;
    std::map<std::int64_t, ReplyHandler> pending_;
    std::atomic<pid_t> chromiumGroup_{0};  // read by the watchdog thread
    std::atomic<bool> parentGone_{false};   // set by the watchdog thread
    bool ready_ = false;
    bool stopping_ = false;
    int exitCode_ = 0;
};

}  // namespace ZELK::WebviewSubprocess
