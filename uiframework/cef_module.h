#pragma once

#include "uiframework/engine_router.h"
#include "uiframework/engine_task_queue.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {

class EngineProfile;
class LinkClient;

// How the engine is started. Defaults are the production values; the
// settings file can change the ones marked.
struct EngineSettings {
    std::string chromiumPath = "/usr/lib/chromium/chromium";  // engine.chromiumPath
    std::vector<std::string> extraSwitches;                   // engine.extraSwitches
    std::string hostRules;                                    // engine.hostRules
    std::chrono::milliseconds readyTimeout{30000};
    int maxRestarts = 3;
    std::chrono::milliseconds restartDelay{1000};
    std::chrono::milliseconds stopGrace{3000};

    static EngineSettings fromSettings();
};

// The browser engine and its thread. The engine thread starts the engine
// child (which owns Chromium), waits for its ready message, and then runs the
// engine's loop: link traffic and posted tasks, every browser callback. A
// lost engine gives every client the engine-lost error and is started again,
// at most maxRestarts times per process; a start that fails or does not
// answer within readyTimeout leaves the engine dead and every later load
// dropped. Thread-safe: start/stop from the host, postTask from any thread.
class CefModule : public std::enable_shared_from_this<CefModule> {
public:
    // Ends the engine's loop: posted by stop().
    class QuitTask {
    public:
        explicit QuitTask(std::weak_ptr<CefModule> module) : module_(std::move(module)) {}
        void Execute() const;

    private:
        std::weak_ptr<CefModule> module_;
    };

    // Creates the module and its engine thread and returns once the engine
    // is ready or has failed, at most readyTimeout later. Throws
    // std::system_error when the thread cannot be started.
    static void start(EngineSettings settings = EngineSettings::fromSettings());
    // Quits the loop, stops the engine and joins the engine thread.
    static void stop();
    // The running module, or null.
    static std::shared_ptr<CefModule> current();
    // True on an engine thread (where a blocking wait for the engine would
    // wait for itself).
    static bool onEngineThread();

    // CefPostTask(TID_UI): runs `task` on the engine thread; false when the
    // loop has ended.
    bool postTask(std::function<void()> task);
    // Started, not stopped, and not dead after a failed start.
    bool isEngineAlive() const { return alive_.load(); }
    bool isReady() const { return ready_.load(); }
    // The engine thread's router; use on the engine thread only.
    EngineRouter& router() { return router_; }

    // For tests and benchmarks: the engine child and Chromium of the current
    // engine (0 when none) and the restarts so far.
    pid_t childPid() const { return childPid_.load(); }
    pid_t chromiumPid() const { return chromiumPid_.load(); }
    int restarts() const { return restarts_.load(); }
    std::string product() const;
    // The folder Chromium saves downloads into, each under its guid, until
    // the library moves them where the user wants them; empty before the
    // engine is ready.
    std::filesystem::path downloadFolder() const;

    explicit CefModule(EngineSettings settings);
    ~CefModule();

private:
    void run();
    bool spawnChild();
    void endChild(bool orderly);
    void markReady();
    void handleFrame(std::string_view frame);
    void onLinkClosed();

    const EngineSettings settings_;

    std::condition_variable readyCondition_;
    std::atomic<bool> ready_{false};
    std::mutex readyMutex_;  // guards the wait on ready_
    std::shared_ptr<std::thread> engineThread_;

    std::atomic<bool> alive_{true};
    std::atomic<pid_t> childPid_{0};
    std::atomic<pid_t> chromiumPid_{0};
    std::atomic<int> restarts_{0};
    mutable std::mutex productMutex_;  // guards product_ and downloadFolder_
    std::string product_;
    std::filesystem::path downloadFolder_;

    // Engine thread only.
    EngineTaskQueue tasks_;
    EngineRouter router_;
    std::unique_ptr<LinkClient> link_;
    std::unique_ptr<EngineProfile> profile_;
    bool quitting_ = false;
    bool childReady_ = false;  // the current child said "ready"
    std::chrono::steady_clock::time_point readyDeadline_{};
    std::chrono::steady_clock::time_point restartAt_{};
    bool restartDue_ = false;
};

}  // namespace ZELK::UI
