#pragma once

// Starts Chromium headless with its DevTools pipe on descriptors 3 (Chromium
// reads) and 4 (Chromium writes), in a process group of its own so that the
// whole engine tree can be ended at once.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::WebviewSubprocess {

// Owns one Chromium process and the child's ends of its pipe. Not
// thread-safe, except killGroup(), which the watchdog calls from its thread.
class ChromiumProcess {
public:
    // Starts `program` with `switches` plus --remote-debugging-pipe (and
    // --no-sandbox when running as root: Chromium's sandbox refuses root),
    // in `environment` ("NAME=value" entries). Nothing and `error` set when
    // it cannot be started.
    static std::unique_ptr<ChromiumProcess> start(const std::string& program,
                                                  std::vector<std::string> switches,
                                                  std::vector<std::string> environment,
                                                  std::string& error);

    // This process's own environment, to start Chromium in.
    static std::vector<std::string> inheritedEnvironment();

    ~ChromiumProcess();
    ChromiumProcess(const ChromiumProcess&) = delete;
    ChromiumProcess& operator=(const ChromiumProcess&) = delete;

    pid_t pid() const { return pid_; }
    int toChromium() const { return toChromium_; }      // non-blocking
    int fromChromium() const { return fromChromium_; }  // non-blocking

    // The exit status once Chromium has ended (reaped here); nothing while it runs.
    std::optional<int> exited();

    // Closes the pipe, which makes Chromium exit; after `grace` its whole
    // group is killed. Returns when Chromium has been reaped.
    void stop(std::chrono::milliseconds grace);

    // SIGKILL to Chromium's process group. Async-signal-safe.
    void killGroup() const;

private:
    ChromiumProcess(pid_t pid, int toChromium, int fromChromium)
        : pid_(pid), toChromium_(toChromium), fromChromium_(fromChromium) {}
    void closePipe();

    pid_t pid_;
    int toChromium_;
    int fromChromium_;
    bool reaped_ = false;
};

}  // namespace ZELK::WebviewSubprocess
