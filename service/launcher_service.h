#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/thread_pool.h"
#include "core/timer.h"
#include "platform/platform_snapshot.h"
#include "platform/window_manager.h"
#include "protocol/launcher_network.h"
#include "service/background_jobs.h"
#include "service/launcher_screens.h"

namespace ZELK::Service {

// Service state values.
enum LauncherServiceState : int {
    Initial = 0,
    CheckingUpdate = 1,
    UpdatingFiles = 2,
    MainWindow = 3,
    SelectPathWindow = 4,
    InstallGameWindow = 5,
    Error = 6,
};

// What a program entry drives: one service per program (kind 0 the update
// service, kind 1 the main service).
class ILauncherService {
public:
    virtual ~ILauncherService() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual int getState() = 0;
    // The first step, run by task A.
    virtual void getLaucherCommandline() = 0;
    // The third step, run by task B after execute.
    virtual void complete() = 0;
    // The second step, run by task B once the first has returned.
    virtual void execute() = 0;
    virtual std::shared_ptr<Core::ITimer> createTimer() = 0;
    virtual void setState(int state) = 0;
    virtual void finishWithError() = 0;
};

// The base of both services: a pool of 10 workers that runs the two start
// tasks and the services' jobs, the state, the error text and pop-up, the
// timer, the request wrappers and the report threads.
//
// Start order: task A runs the first step and then always sets the start
// signal, also when the step throws (the service then ends in the error
// state); task B waits for the signal and runs the second and third steps.
//
// Shutdown order (shutdown(), also run by the destructor): the timer stops,
// the pool drains and joins, then status and error reports still in flight
// get a bounded time to finish; the destructor joins whatever remains. A
// derived service calls shutdown() first thing in its own destructor, since
// the tasks use its members. The process's HTTP client outlives every
// service, so no report ever runs without it.
//
// Thread-safety: state, dev mode, error text and timer are atomic or locked;
// every member may be called from any thread.
class LauncherService : public ILauncherService, public std::enable_shared_from_this<LauncherService> {
public:
    // Runs the screens' initUI. Screens the program did not hand over are
    // logged and not shown.
    LauncherService(Platform::LauncherWindowType windowType, LauncherScreens screens);
    ~LauncherService() override;

    void start() override;
    int getState() override { return state_.load(); }
    void complete() override {}
    void setState(int state) override { state_.store(state); }
    // Stops the timer, sets the error state and queues the error pop-up.
    void finishWithError() override;

    // A catalogue text (its parenthesis still open), perhaps with " - <n>"
    // appended. In dev mode every catalogue message is appended instead.
    void setErrorText(const std::string& text);
    bool hasErrorText() const;
    std::string getErrorText() const;
    // The code in the error text without blanks, e.g. "100-102-404".
    std::string getErrorCodeText() const;
    void stopTimer();

    bool isDevMode() const { return devMode_.load(); }
    void setDevMode(bool devMode) { devMode_.store(devMode); }
    Platform::LauncherWindowType getWindowType() const { return windowType_; }

    // Registry layout versions, packed a<<24|b<<16|c<<8|d; 0xFFFFFFFF is none.
    static constexpr std::uint32_t kNoVersion = 0xFFFFFFFFu;
    static std::uint32_t packVersion(const std::string& dotted);
    std::uint32_t getTargetAppRegVersion() const;
    std::uint32_t getPackedAppRegVersion() const;
    bool setPackedAppRegVersion(std::uint32_t version);

    // Request wrappers: any exception becomes a logged error line and an
    // empty result; an HTTP error status comes back as an unsuccessful
    // response.
    std::shared_ptr<Protocol::LauncherCommandLine> requestLauncherCommandLine(const std::string& appId,
                                                                              const std::string& language);
    std::shared_ptr<Protocol::LauncherVersion> requestLauncherVersion();
    std::shared_ptr<Protocol::LauncherUpdateNotice> requestLauncherUpdateNotice(const std::string& version);
    std::shared_ptr<Protocol::LauncherFileInfo> requestFileInfo(const std::string& version);
    std::shared_ptr<Protocol::LauncherGameVersion> requestGameVersion(const std::string& appId);
    std::shared_ptr<Protocol::LauncherGameInfo> requestGameInfo(const std::string& appId, const std::string& version);
    std::shared_ptr<Protocol::LauncherGamePatchInfo> requestGamePatchInfo(const std::string& appId,
                                                                          const std::string& fromVersion,
                                                                          const std::string& toVersion);
    std::shared_ptr<Protocol::LauncherGamePromotion> requestGamePromotion(const std::string& appId);
    std::shared_ptr<Protocol::LauncherStatusInfo> requestLauncherStatusInfo(int logType, const std::string& appid,
                                                                            const std::string& version,
                                                                            const std::string& statusDetail);
    std::shared_ptr<Protocol::LauncherStatusInfoForAnalytics> requestLauncherStatusInfoForAnalytics(
        const std::string& errorCode);

    // What one checked launcher request reports when it fails.
    struct RequestCheck {
        RequestCheck(int category, int noAnswerId, int failedId, std::string failedLine,
                     std::string noAnswerLine = "", bool missingResponseIsNoAnswer = false)
            : category(category),
              noAnswerId(noAnswerId),
              failedId(failedId),
              failedLine(std::move(failedLine)),
              noAnswerLine(std::move(noAnswerLine)),
              missingResponseIsNoAnswer(missingResponseIsNoAnswer) {}

        int category;              // error catalogue category: 0 updater, 1 game
        int noAnswerId;            // entry when no request came back
        int failedId;              // entry for an unsuccessful answer; " - <status>" follows
        std::string failedLine;    // error line for an unsuccessful answer; "" = none
        std::string noAnswerLine;  // error line when no request came back; "" = none
        // A request without a response counts as no answer (else it fails
        // with the status -1).
        bool missingResponseIsNoAnswer;
    };

    // The successful response of `request`; otherwise the check's error text
    // is set, its line logged, and the result is null.
    template <class Request>
    auto checkedResponse(const std::shared_ptr<Request>& request, const RequestCheck& check)
        -> decltype(request->getResponse()) {
        decltype(request->getResponse()) response;
        if (request) response = request->getResponse();
        if (!request || (!response && check.missingResponseIsNoAnswer)) {
            reportRequestFailure(check.category, check.noAnswerId, "", check.noAnswerLine);
            return nullptr;
        }
        if (!response || !response->isSuccess()) {
            reportRequestFailure(check.category, check.failedId,
                                 " - " + std::to_string(response ? response->getStatusCode() : -1), check.failedLine);
            return nullptr;
        }
        return response;
    }

    // Runs a report on a thread of its own that the service keeps track of;
    // dropped once the service shuts down.
    void postInBackground(std::function<void()> job);
    // Posts a report request on such a thread: `send` runs there and returns
    // its request; "no request" logs `noRequestLine`, an unsuccessful or
    // missing response `noResponseLine` (both error lines).
    template <class Send>
    void postReport(Send send, std::string noRequestLine, std::string noResponseLine) {
        std::weak_ptr<LauncherService> weak = weak_from_this();
        postInBackground([weak, send = std::move(send), noRequestLine = std::move(noRequestLine),
                          noResponseLine = std::move(noResponseLine)] {
            auto service = weak.lock();
            if (!service) return;
            auto request = send(*service);
            if (!request) {
                logReportFailure(noRequestLine);
            } else if (!request->getResponse() || !request->getResponse()->isSuccess()) {
                logReportFailure(noResponseLine);
            }
        });
    }

    // Waits until no report runs or `limit` passed; true when none runs.
    bool finishReports(std::chrono::milliseconds limit) { return reports_.waitIdle(limit); }

    // The timer, the pool and the reports, in that order; reports get up to
    // `reportWait` to finish. Idempotent; must not run on a pool worker.
    void shutdown(std::chrono::milliseconds reportWait = std::chrono::milliseconds(2000));

protected:
    // The service's workers; null once shutdown() has finished. While the
    // pool shuts down, its enqueue throws "ThreadPool called Stop All".
    Core::ThreadPool* pool() const { return poolView_.load(); }
    const std::shared_ptr<Core::LauncherPlatformManager>& platformManager() const { return platformManager_; }
    std::shared_ptr<ZELK::UI::ZELKLauncherErrorPopup> errorPopup() const;
    const LauncherScreens& screens() const { return screens_; }
    // The screen's view through the program's creator; without one, a view
    // that only logs that `screen` is not shown.
    template <class Model>
    std::shared_ptr<UI::ZELKViewRef> makeView(const LauncherScreens::Creator<Model>& creator,
                                              const std::shared_ptr<Model>& model, const char* screen) const {
        if (creator) return creator(model);
        return missingView(screen);
    }

private:
    void reportRequestFailure(int category, int id, const std::string& suffix, const std::string& line);
    static void logReportFailure(const std::string& line);
    void runTaskA();
    void runTaskB(std::shared_future<int> signal);
    void showErrorPopup();
    static std::shared_ptr<UI::ZELKViewRef> missingView(const char* screen);

    std::unique_ptr<Core::ThreadPool> pool_;  // moved out only by shutdown()
    std::atomic<Core::ThreadPool*> poolView_{nullptr};
    std::shared_ptr<Core::LauncherPlatformManager> platformManager_;
    const Platform::LauncherWindowType windowType_;
    const LauncherScreens screens_;
    std::atomic<bool> devMode_{false};
    std::atomic<int> state_{Initial};

    mutable std::mutex mutex_;  // guards the members up to startSignal_
    std::shared_ptr<ZELK::UI::ZELKViewRef> errorPopupView_;
    std::shared_ptr<ZELK::UI::ZELKLauncherErrorPopup> errorPopup_;
    std::string errorText_;
    std::shared_ptr<Core::ITimer> timer_;
    std::shared_ptr<std::promise<int>> startSignal_;

    std::shared_ptr<LauncherNetwork> network_;
    BackgroundJobs reports_;
    std::once_flag shutdownOnce_;
};

}  // namespace ZELK::Service
