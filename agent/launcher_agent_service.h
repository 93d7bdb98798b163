#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace ZELK::Core {
class ThreadPool;
}
namespace ZELK::Platform::SchemePipe {
class Server;
}

namespace ZELK::Service {

// The launcher agent: keeps its log-on entry registered, serves the scheme
// socket and, for each accepted scheme text, starts the updater from the
// installed launcher folder or brings a running updater or launcher to the
// front.
//
// Threads: init() and handleOwnScheme() run on the main thread; the socket server and the handling of every received frame run on
// the one worker of the service's pool. handleScheme() is serialised by
// handleMutex_, so the two never overlap. One instance per process.
class LauncherAgentService {
public:
    LauncherAgentService();
    ~LauncherAgentService();
    LauncherAgentService(const LauncherAgentService&) = delete;
    LauncherAgentService& operator=(const LauncherAgentService&) = delete;

    // Start-up; false means the program must end (another agent runs).
    bool init();

    // Checks the text and starts or activates the updater. Any thread.
    void handleScheme(const std::string& text);

    // Handles the program's own command text once, as init() found it. The
    // socket already serves by then: a frame handled in between replaces the
    // stored scheme but is never relayed a second time from here.
    void handleOwnScheme();

    // Starts the updater of the installed launcher folder with the program
    // arguments that `scheme` stands for; 0, or the errno of the failure.
    int launchUpdater(const std::string& scheme);

    // One "[Agent] " line of the daily log; level 0 information, 1 error.
    void log(int level, const std::string& text);

    // The last accepted scheme text (the program's own, right after init()).
    std::string scheme();

private:
    void startSchemePipeServer();

    std::mutex handleMutex_;  // serialises handleScheme; guards scheme_
    std::string scheme_;
    std::string ownScheme_;  // set by init() before the server starts, then read-only
    std::shared_ptr<Platform::SchemePipe::Server> server_;  // set by init(), then read-only
    std::shared_ptr<Core::ThreadPool> pool_;                // one worker: the socket server
};

}  // namespace ZELK::Service
