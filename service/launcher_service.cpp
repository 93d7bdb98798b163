/*
 * Base of the launcher services: the constructor builds a ten-worker pool, the platform manager
 * and the network client, and runs the program's initUI. start queues two tasks on that pool: task
 * A reads the command line and fulfils a shared promise, and task B waits on it, then runs execute
 * and complete; the refresh timer starts after both are queued. Every failure path ends in
 * finishWithError, which stops the timer, sets the Error state and queues the error pop-up.
 * Network requests go through guarded, so any exception becomes a logged line and a null result.
 * shutdown runs once and tears down the timer, the pool and the report jobs in that order.
 */
#include "service/launcher_service.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <utility>

#include "core/error_catalogue.h"
#include "core/launcher_logger.h"
#include "core/string_util.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"

namespace ZELK::Service {

namespace {

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

Core::LauncherCommandlineManager& commandLine() {
    return Core::Singleton<Core::LauncherCommandlineManager>::getInstance();
}

// The words a wrapper's three failure lines use.
struct WrapperTexts {
    const char* name;
    // Defaults for callers that give only the name; some requests pass their own words in place of
    // these.
    const char* jsonWords = "json pars error occured";
    const char* unknownWord = "unknown";
};

// Runs one request builder; every exception becomes an error line and an
// empty result.
template <class F>
auto guarded(const WrapperTexts& texts, F&& build) -> decltype(build()) {
    try {
        return build();
    } catch (const nlohmann::json::parse_error& e) {
        log().print(1, "%s() - %s: %s", texts.name, texts.jsonWords, e.what());
    } catch (const std::exception& e) {
        log().print(1, "%s() - exception occured: %s", texts.name, e.what());
    } catch (...) {
        log().print(1, "%s() - %s exception occured", texts.name, texts.unknownWord);
    }
    // Reached only after a catch, so the result type must accept nullptr; every caller here
    // returns a shared_ptr.
    return nullptr;
}

// The JSON wording of the two status reports, passed in place of the default one.
constexpr const char* kReportJsonWords = "json parse error occured";

// The view of a screen the program gave no creator for: never shown.
class MissingView : public UI::IZELKView {
public:
    explicit MissingView(std::string screen) : screen_(std::move(screen)) {}
    // Showing logs the missing screen and does nothing else; every other call is a no-op, so a
    // service with no creator for a screen keeps running.
    void show() override { log().print(1, "[LauncherService] no view for the %s: not shown", screen_.c_str()); }
    void showSync() override { show(); }
    void close() override {}
    void setUIDelegate(std::weak_ptr<UI::ZELKViewDelegate>) override {}
    void setWindowSize(float, float) override {}
    void setShowTarget(ShowTarget) override {}

private:
    const std::string screen_;
};

}  // namespace

std::shared_ptr<UI::ZELKViewRef> LauncherService::missingView(const char* screen) {
    return UI::UIFactory::makeViewRef(std::make_shared<MissingView>(screen));
}

LauncherService::LauncherService(Platform::LauncherWindowType windowType, LauncherScreens screens)
    : pool_(std::make_unique<Core::ThreadPool>(10)),
      platformManager_(std::make_shared<Core::LauncherPlatformManager>()),
      windowType_(windowType),
      screens_(std::move(screens)),
      network_(std::make_shared<LauncherNetwork>()) {
    // poolView_ holds the pool as a raw pointer for lock-free reads; shutdown sets it to null once
    // the pool is gone.
    poolView_.store(pool_.get());
    if (screens_.initUI) screens_.initUI();
    platformManager_->collectPlatformInfo();
}

LauncherService::~LauncherService() { shutdown(); }

void LauncherService::start() {
    // One promise shared between the tasks: A fulfils it, and B holds the shared future.
    auto signal = std::make_shared<std::promise<int>>();
    std::shared_future<int> signalFuture = signal->get_future().share();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startSignal_ = signal;
    }
    Core::ThreadPool* workers = pool();
    // A null pool means shutdown has already run, so no task can be queued.
    if (!workers) throw std::runtime_error("ThreadPool called Stop All");
    // Task A sets the signal on every path, so task B never waits forever.
    workers->enqueue([this, signal] {
        runTaskA();
        signal->set_value(1);
    });
    workers->enqueue([this, signalFuture] { runTaskB(signalFuture); });

    // Created only after both tasks are queued. It is stored under mutex_ so that stopTimer,
    // called from any thread, finds it.
    std::shared_ptr<Core::ITimer> timer = createTimer();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timer_ = timer;
    }
    if (timer) timer->start();
}

void LauncherService::reportRequestFailure(int category, int id, const std::string& suffix, const std::string& line) {
    setErrorText(Core::launcherErrorMessages.at({category, id}) + suffix);
    // The error text is always set, but the log line is written only when one is given.
    if (!line.empty()) log().printText(1, line);
}

void LauncherService::logReportFailure(const std::string& line) { log().printText(1, line); }

// Returns at once on success. After an exception it keeps an error state already set by the first
// step; otherwise it supplies a default error text when none exists and runs the error exit.
void LauncherService::runTaskA() {
    try {
        getLaucherCommandline();
        return;
    } catch (const std::exception& e) {
        log().print(1, "[LauncherService] first step failed: %s", e.what());
    } catch (...) {
        log().printText(1, "[LauncherService] first step failed");
    }
    if (getState() == Error) return;
    // The first step's own error row: its command-line entry, " - 4" for a
    // failure other than a JSON one.
    const int category = windowType_ == Platform::LauncherWindowType::Launcher ? 1 : 0;
    if (!hasErrorText()) setErrorText(Core::launcherErrorMessages.at({category, 1}) + " - 4");
    finishWithError();
}

void LauncherService::runTaskB(std::shared_future<int> signal) {
    try {
        // If the promise is broken, the error exit runs, but execute below is still attempted.
        signal.get();
    } catch (const std::exception& e) {
        log().print(1, "[LauncherService] start signal lost: %s", e.what());
        if (getState() != Error) finishWithError();
    }
    try {
        execute();
        complete();
        return;
    } catch (const std::exception& e) {
        log().print(1, "[LauncherService] second step failed: %s", e.what());
    } catch (...) {
        log().printText(1, "[LauncherService] second step failed");
    }
    // Skipped when the state is already Error, so the error pop-up is not queued a second time.
    if (getState() != Error) finishWithError();
}

void LauncherService::finishWithError() {
    stopTimer();
    setState(Error);
    Core::ThreadPool* workers = pool();
    if (!workers) return;  // shut down: nobody is left to see a pop-up
    try {
        // The pop-up is built on a pool worker, not on the failing thread; a refused enqueue is
        // only logged.
        workers->enqueue([this] { showErrorPopup(); });
    } catch (const std::exception& e) {
        log().print(1, "[LauncherService] error pop-up not shown: %s", e.what());
    }
}

void LauncherService::showErrorPopup() {
    setState(Error);
    const std::string closeLabel = Core::LauncherPlatform::getString("121");
    auto popup = std::make_shared<UI::ZELKLauncherErrorPopup>(getErrorText(), closeLabel, windowType_, isDevMode());
    const UI::WindowSize size = popup->getWindowSize();
    // The window is resized to the pop-up's size before its view is made and shown.
    Core::LauncherPlatform::resizeWindow(windowType_, size.width, size.height);
    std::shared_ptr<UI::ZELKViewRef> view = makeView(screens_.errorPopup, popup, "error pop-up");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stored under mutex_ so errorPopup() can return it from another thread.
        errorPopup_ = popup;
        errorPopupView_ = view;
    }
    view->show();
}

std::shared_ptr<UI::ZELKLauncherErrorPopup> LauncherService::errorPopup() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorPopup_;
}

void LauncherService::setErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!isDevMode()) {
        // Outside dev mode, the text replaces any earlier one and gets a closing ")" appended.
        errorText_ = text + ")";
        return;
    }
    // In dev mode the given text is not used: every catalogue message, each followed by ")\n", is
    // appended to the existing text.
    for (const auto& [key, message] : Core::launcherErrorMessages.entries()) {
        errorText_ += message + ")\n";
    }
}

bool LauncherService::hasErrorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !errorText_.empty();
}

std::string LauncherService::getErrorText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errorText_;
}

// Takes the text after the last ':' (else the last '(') with spaces removed, dropping its final
// character. For example, "Error (A - 7)" becomes "Error(A-7)", then "A-7". The result is empty
// when neither mark is found or the mark is the last character.
std::string LauncherService::getErrorCodeText() const {
    std::string text = getErrorText();
    if (text.empty()) return {};
    Core::StringUtil::removeCharacter(text, ' ');
    std::size_t at = text.rfind(':');
    if (at == std::string::npos) at = text.rfind('(');
    if (at == std::string::npos || at + 1 >= text.size()) return {};
    return text.substr(at + 1, text.size() - at - 2);
}

void LauncherService::stopTimer() {
    std::shared_ptr<Core::ITimer> timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timer = timer_;
    }
    if (timer) timer->stop();
}

std::uint32_t LauncherService::packVersion(const std::string& dotted) {
    const std::vector<std::string> parts = Core::StringUtil::splitString(dotted, '.');
    if (parts.size() < 4) return kNoVersion;
    std::uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned long value = 0;
        try {
            value = std::stoul(parts[i]);
        } catch (const std::exception&) {
            return kNoVersion;  // a part that is no number gives no version
        }
        packed |= static_cast<std::uint32_t>(value) << (24 - 8 * i);
    }
    return packed;
}

std::uint32_t LauncherService::getTargetAppRegVersion() const { return packVersion("1.0.19.2"); }

std::uint32_t LauncherService::getPackedAppRegVersion() const {
    int major = 0, minor = 0, patch = 0, build = 0;
    (void)Core::LauncherPlatform::getAppRegVersion(major, minor, patch, build);
    return static_cast<std::uint32_t>(major) << 24 | static_cast<std::uint32_t>(minor) << 16 |
           static_cast<std::uint32_t>(patch) << 8 | static_cast<std::uint32_t>(build);
}

bool LauncherService::setPackedAppRegVersion(std::uint32_t version) {
    // The inverse of the packing: each byte, from the highest down, becomes one part.
    return Core::LauncherPlatform::setAppRegVersion(static_cast<int>(version >> 24), (version >> 16) & 0xFF,
                                                   (version >> 8) & 0xFF, version & 0xFF);
}

std::shared_ptr<Protocol::LauncherCommandLine> LauncherService::requestLauncherCommandLine(
    const std::string& appId, const std::string& language) {
    return guarded({"requestLauncherCommandLine"},
                   [&] { return network_->requestLauncherCommandLine(appId, language); });
}

std::shared_ptr<Protocol::LauncherVersion> LauncherService::requestLauncherVersion() {
    return guarded({"requestLauncherVersion"}, [&] { return network_->requestLauncherVersion(); });
}

std::shared_ptr<Protocol::LauncherUpdateNotice> LauncherService::requestLauncherUpdateNotice(
    const std::string& version) {
    return guarded({"requestLauncherUpdateNotice", "json pars error occured", "unkonwn"},
                   [&] { return network_->requestLauncherUpdateNotice(version); });
}

std::shared_ptr<Protocol::LauncherFileInfo> LauncherService::requestFileInfo(const std::string& version) {
    return guarded({"requestFileInfo", "json pars error occured", "unkonwn"},
                   [&] { return network_->requestFileInfo(version); });
}

std::shared_ptr<Protocol::LauncherGameVersion> LauncherService::requestGameVersion(const std::string& appId) {
    return guarded({"requestGameVersion"}, [&] { return network_->requestGameVersion(appId); });
}

std::shared_ptr<Protocol::LauncherGameInfo> LauncherService::requestGameInfo(const std::string& appId,
                                                                             const std::string& version) {
    return guarded({"requestGameInfo"}, [&] { return network_->requestGameInfo(appId, version); });
}

std::shared_ptr<Protocol::LauncherGamePatchInfo> LauncherService::requestGamePatchInfo(
    const std::string& appId, const std::string& fromVersion, const std::string& toVersion) {
    return guarded({"requestGamePatchInfo"},
                   [&] { return network_->requestGamePatchInfo(appId, fromVersion, toVersion); });
}

std::shared_ptr<Protocol::LauncherGamePromotion> LauncherService::requestGamePromotion(const std::string& appId) {
    return guarded({"requestGamePromotion"}, [&] { return network_->requestGamePromotion(appId); });
}

std::shared_ptr<Protocol::LauncherStatusInfo> LauncherService::requestLauncherStatusInfo(
    int logType, const std::string& appid, const std::string& version, const std::string& statusDetail) {
    return guarded({"requestLauncherStatusInfo", kReportJsonWords}, [&] {
        // Report type 2 for the Launcher window, 1 for any other. The flag after the OS fields is
        // 1 only when the detail is empty.
        const int type = windowType_ == Platform::LauncherWindowType::Launcher ? 2 : 1;
        return network_->requestLauncherStatusInfo(type, logType, commandLine().getStartPoint(), appid, version,
                                                   platformManager_->getOsName(), platformManager_->getOsLanguage(),
                                                   platformManager_->getOsVersion(), statusDetail.empty() ? 1 : 0,
                                                   statusDetail);
    });
}

std::shared_ptr<Protocol::LauncherStatusInfoForAnalytics> LauncherService::requestLauncherStatusInfoForAnalytics(
    const std::string& errorCode) {
    return guarded({"requestLauncherStatusInfoForAnalytics", kReportJsonWords}, [&] {
        return network_->requestLauncherStatusInfoForAnalytics(
            "zelk_quillmere_luncher_error_log", commandLine().getAppId(), platformManager_->getGMTNowDateTime(),
            "UTC+00:00", errorCode, platformManager_->getOsName(), platformManager_->getOsVersion(),
            platformManager_->getOsLanguage(), platformManager_->getMemorySizeText(),
            platformManager_->getGPUModelList());
    });
}

void LauncherService::postInBackground(std::function<void()> job) {
    // Refused once shutdown has closed reports_; the job is then dropped with a log line.
    if (!reports_.run(std::move(job))) {
        log().printText(0, "[LauncherService] report dropped: the service is shutting down");
    }
}

void LauncherService::shutdown(std::chrono::milliseconds reportWait) {
    // call_once lets the destructor's call and any earlier explicit call share one teardown. The
    // timer stops first, then the pool is destroyed, then the report jobs get up to `reportWait`
    // to finish.
    std::call_once(shutdownOnce_, [&] {
        stopTimer();
        // Queued jobs still run; new ones are refused while the workers join.
        pool_.reset();
        poolView_.store(nullptr);
        reports_.close();
        if (!reports_.waitIdle(reportWait)) {
            // Jobs still running after the wait are not stopped; only their count is logged.
            log().print(0, "[LauncherService] %zu report(s) still in flight at shutdown", reports_.running());
        }
    });
}

}  // namespace ZELK::Service
