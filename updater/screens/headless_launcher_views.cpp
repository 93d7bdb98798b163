#include "updater/screens/headless_launcher_views.h"

#include "core/launcher_logger.h"
#include "platform/launcher_platform.h"
#include "ui/ui_manager.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace ZELK::UI {

namespace {

void logLine(int level, const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(level, "[Headless] " + text);
}

// A view without a page. show() posts the stand-in's answer to the UI
// thread; showSync() returns once the view is closed; a closed (or dropped)
// view answers nothing more.
class HeadlessView : public IZELKView, public std::enable_shared_from_this<HeadlessView> {
public:
    virtual ~HeadlessView() = default;

    void show() override {
        std::weak_ptr<HeadlessView> weak = weak_from_this();
        getUIManager()->post([weak] {
            auto self = weak.lock();
            if (!self || self->isClosed()) return;
            self->answer();
        });
    }
    void showSync() override {
        show();
        std::unique_lock<std::mutex> lock(mutex_);
        closedChanged_.wait(lock, [this] { return closed_; });
    }
    void close() override {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        closedChanged_.notify_all();
    }
    void setUIDelegate(std::weak_ptr<ZELKViewDelegate>) override {}
    void setWindowSize(float, float) override {}
    void setShowTarget(ShowTarget) override {}

protected:
    // The stand-in's answer, on the UI thread.
    virtual void answer() = 0;

private:
    bool isClosed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }

    std::mutex mutex_;  // guards closed_
    std::condition_variable closedChanged_;
    bool closed_ = false;
};

template <class View, class... Args>
std::shared_ptr<ZELKViewRef> makeRef(Args&&... args) {
    return UIFactory::makeViewRef(std::make_shared<View>(std::forward<Args>(args)...));
}

class UpdateView : public HeadlessView {
public:
    explicit UpdateView(std::weak_ptr<ZELKLauncherUpdate> model) : model_(std::move(model)) {}

private:
    void answer() override {
        auto model = model_.lock();
        if (!model) return;
        // Progress reaches the log as it would reach the page, once per value
        // (the service sets it on every tick). Notices come one at a time.
        auto lastLogged = std::make_shared<std::string>();
        subscription_ = Core::ChangeVariableSubscriber<std::string>::create(
            model->getProgress(), [lastLogged](const std::string& percent) {
                if (percent == *lastLogged) return;
                *lastLogged = percent;
                logLine(0, "update window: " + percent + "%");
            });
        logLine(0, "update window shown");
        model->onViewLoaded();
    }

    std::weak_ptr<ZELKLauncherUpdate> model_;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> subscription_;
};

class NoticeView : public HeadlessView {
public:
    explicit NoticeView(std::weak_ptr<ZELKLauncherUpdateNotice> model) : model_(std::move(model)) {}

private:
    void answer() override {
        if (auto model = model_.lock()) {
            logLine(0, "update notice shown: \"" + model->getDetailTitle() + "\"");
            model->onViewLoaded();
            model->getConfirmCommand().excute();
        }
        close();  // the pop-up is gone after its button, whatever the action did
    }

    std::weak_ptr<ZELKLauncherUpdateNotice> model_;
};

class MainView : public HeadlessView {
public:
    MainView(std::weak_ptr<ZELKLauncher> model, HeadlessAnswers answers)
        : model_(std::move(model)), answers_(std::move(answers)) {}

private:
    using Strings = Core::ChangeVariableSubscriber<std::string>;
    using Flags = Core::ChangeVariableSubscriber<bool>;

    void answer() override {
        auto model = model_.lock();
        if (!model) return;
        std::weak_ptr<ZELKLauncher> weak = model_;
        auto logProgress = [weak](const std::string&) {
            auto m = weak.lock();
            if (!m) return;
            const DownloadTexts texts = m->getDownloadTexts()->getValue();
            logLine(0, "main window: " + m->getProgress()->getValue() + "% (" + std::get<0>(texts) + " " +
                           std::get<1>(texts) + " of " + std::get<2>(texts) + " " + std::get<3>(texts) + ")");
        };
        strings_.push_back(Strings::create(model->getProgress(), logProgress));
        strings_.push_back(Strings::create(model->getStateText(), [](const std::string& text) {
            logLine(0, "main window: state \"" + text + "\"");
        }));
        strings_.push_back(Strings::create(model->getStartButtonText(), [](const std::string& text) {
            logLine(0, "main window: start button \"" + text + "\"");
        }));
        flags_.push_back(Flags::create(model->getStartButtonEnabled(), [](bool enabled) {
            logLine(0, std::string("main window: start button enabled ") + (enabled ? "yes" : "no"));
        }));
        flags_.push_back(Flags::create(model->getStateComplete(), [](bool complete) {
            logLine(0, std::string("main window: state complete ") + (complete ? "yes" : "no"));
        }));
        if (answers_.pressStart) {
            // The game is ready once the button is on and the state complete,
            // whichever comes last; while an install runs the same button
            // cancels it, so it is pressed only then.
            auto ready = [weak](bool) {
                auto m = weak.lock();
                if (m && m->getStartButtonEnabled()->getValue() && m->getStateComplete()->getValue()) press(weak);
            };
            flags_.push_back(Flags::create(model->getStartButtonEnabled(), ready));
            flags_.push_back(Flags::create(model->getStateComplete(), ready));
        }
        if (!answers_.cancelAt.empty()) watchForCancel(*model);
        model->onViewLoaded();
    }

    // Cancels once the state text begins with the answer's text, and
    // continues when the button next reads "Continue". The texts change on
    // the progress tick, one at a time.
    void watchForCancel(ZELKLauncher& model) {
        std::weak_ptr<ZELKLauncher> weak = model_;
        auto phase = std::make_shared<int>(0);  // 0: waiting, 1: cancelled, 2: continued
        const std::string continueText = Core::LauncherPlatform::getString("122");
        auto check = [weak, phase, cancelAt = answers_.cancelAt, continueText](const std::string&) {
            auto m = weak.lock();
            // A button that is still off takes no press; the next change of
            // the texts (the state's dots, each second) tries again.
            if (!m || !m->getStartButtonEnabled()->getValue()) return;
            const bool cancelNow = *phase == 0 && m->getStateText()->getValue().rfind(cancelAt, 0) == 0;
            const bool continueNow = *phase == 1 && m->getStartButtonText()->getValue() == continueText;
            if (!cancelNow && !continueNow) return;
            ++*phase;
            logLine(0, cancelNow ? "stand-in user cancels" : "stand-in user continues");
            press(weak);
        };
        strings_.push_back(Strings::create(model.getStateText(), check));
        strings_.push_back(Strings::create(model.getStartButtonText(), check));
    }

    static void press(const std::weak_ptr<ZELKLauncher>& weak) {
        getUIManager()->post([weak] {
            auto m = weak.lock();
            if (!m || !m->getStartButtonEnabled()->getValue()) return;
            logLine(0, "main window: start button pressed");
            m->getStartCommand().excute();
        });
    }

    std::weak_ptr<ZELKLauncher> model_;
    const HeadlessAnswers answers_;
    std::vector<std::shared_ptr<Strings>> strings_;
    std::vector<std::shared_ptr<Flags>> flags_;
};

class SelectPathView : public HeadlessView {
public:
    SelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model, std::string answer)
        : model_(std::move(model)), answer_(std::move(answer)) {}

private:
    void answer() override {
        auto model = model_.lock();
        if (!model) return;
        logLine(0, "install path page shown");
        // Not revealed: its show only waits a second and maps a window that
        // has no surface here.
        if (!answer_.empty() && !model->selectFolder(answer_)) {
            logLine(1, "install path \"" + answer_ + "\" refused; the default folder is kept");
        }
        logLine(0, "install path page shows \"" + model->getInstallPath()->getValue() + "\"");
        // OK: the model runs the service's action on a thread of its own.
        model->getConfirmCommand().excute();
    }

    std::weak_ptr<ZELKLauncherSelectPath> model_;
    const std::string answer_;
};

class InstallGameView : public HeadlessView {
public:
    explicit InstallGameView(std::weak_ptr<ZELKLauncherInstallGame> model) : model_(std::move(model)) {}

private:
    void answer() override {
        if (auto model = model_.lock()) {
            logLine(0, "install game page shown: \"" + model->getInstallButtonText() + "\"");
            model->onViewLoaded();
            model->getInstallCommand().excute();
        }
    }

    std::weak_ptr<ZELKLauncherInstallGame> model_;
};

class ErrorPopupView : public HeadlessView {
public:
    explicit ErrorPopupView(std::weak_ptr<ZELKLauncherErrorPopup> model) : model_(std::move(model)) {}

private:
    void answer() override {
        if (auto model = model_.lock()) {
            logLine(1, "error pop-up shown: " + model->getMessage()->getValue());
            model->onViewLoaded();
            model->getCloseCommand().excute();
        }
        close();
    }

    std::weak_ptr<ZELKLauncherErrorPopup> model_;
};

}  // namespace

std::shared_ptr<ZELKViewRef> createHeadlessLauncherUpdateView(std::weak_ptr<ZELKLauncherUpdate> model) {
    return makeRef<UpdateView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> createHeadlessLauncherUpdateNoticeView(std::weak_ptr<ZELKLauncherUpdateNotice> model) {
    return makeRef<NoticeView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> createHeadlessLauncherView(std::weak_ptr<ZELKLauncher> model, HeadlessAnswers answers) {
    return makeRef<MainView>(std::move(model), std::move(answers));
}

std::shared_ptr<ZELKViewRef> createHeadlessLauncherSelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model,
                                                                  HeadlessAnswers answers) {
    return makeRef<SelectPathView>(std::move(model), answers.installPath);
}

std::shared_ptr<ZELKViewRef> createHeadlessLauncherInstallGameView(std::weak_ptr<ZELKLauncherInstallGame> model) {
    return makeRef<InstallGameView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> createHeadlessLauncherErrorPopupView(std::weak_ptr<ZELKLauncherErrorPopup> model) {
    return makeRef<ErrorPopupView>(std::move(model));
}

}  // namespace ZELK::UI
