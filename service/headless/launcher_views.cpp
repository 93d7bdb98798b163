#include "service/headless/launcher_views.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <thread>

#include "core/launcher_logger.h"
#include "platform/launcher_platform.h"

namespace ZELK::UI {

namespace {

void logLine(int level, const std::string& text) {
    Core::Singleton<Core::LauncherLogger>::getInstance().printText(level, "[Headless] " + text);
}

// A view that knows its own reference, so the stand-in user can close it.
class SelfClosingView : public IZELKView {
public:
    void bind(const std::shared_ptr<ZELKViewRef>& ref) { ref_ = ref; }

protected:
    void closeSelf() {
        if (auto ref = ref_.lock()) ref->close();
    }

private:
    std::weak_ptr<ZELKViewRef> ref_;
};

template <class View, class... Args>
std::shared_ptr<ZELKViewRef> makeRef(Args&&... args) {
    auto view = std::make_shared<View>(std::forward<Args>(args)...);
    auto ref = std::make_shared<ZELKViewRef>(view);
    if constexpr (std::is_base_of_v<SelfClosingView, View>) view->bind(ref);
    return ref;
}

class UpdateView : public IZELKView {
public:
    explicit UpdateView(std::weak_ptr<ZELKLauncherUpdate> model) : model_(std::move(model)) {}
    void onShow() override {
        auto model = model_.lock();
        if (!model) return;
        model->setShown(true);
        logLine(0, "update window shown");
        Core::LauncherPlatform::showWindow(Platform::LauncherWindowType::Updater);
    }
    void onClose() override { logLine(0, "update window closed"); }

private:
    std::weak_ptr<ZELKLauncherUpdate> model_;
};

class NoticeView : public SelfClosingView {
public:
    explicit NoticeView(std::weak_ptr<ZELKLauncherUpdateNotice> model) : model_(std::move(model)) {}
    void onShow() override {
        if (auto model = model_.lock()) {
            const std::vector<std::string> texts = model->getTexts();
            logLine(0, "update notice shown: \"" + texts[4] + "\"");
            Core::LauncherPlatform::showWindow(Platform::LauncherWindowType::Updater);
            model->clickConfirm();
        }
        closeSelf();  // the pop-up is gone after its button, whatever the action did
    }

private:
    std::weak_ptr<ZELKLauncherUpdateNotice> model_;
};

class MainView : public IZELKView {
public:
    MainView(std::weak_ptr<ZELKLauncher> model, bool pressStart, std::string cancelAt)
        : model_(std::move(model)), pressStart_(pressStart), cancelAt_(std::move(cancelAt)) {}
    void onShow() override {
        auto model = model_.lock();
        if (!model) return;
        if (!cancelAt_.empty()) {
            std::weak_ptr<ZELKLauncher> weak = model_;
            // 0: waiting for the state, 1: cancelled, 2: continued. Observer
            // calls come from the progress refresh, one at a time.
            auto phase = std::make_shared<int>(0);
            const std::string continueText = Core::LauncherPlatform::getString("122");
            model->setTextObserver([weak, phase, cancelAt = cancelAt_, continueText](const std::string& state,
                                                                                    const std::string& button) {
                auto m = weak.lock();
                // A button that is still off takes no press; the next change of
                // the texts (the state's dots, each second) tries again.
                if (!m || !m->isStartButtonEnabled()) return;
                const bool cancelNow = *phase == 0 && state.rfind(cancelAt, 0) == 0;
                const bool continueNow = *phase == 1 && button == continueText;
                if (!cancelNow && !continueNow) return;
                ++*phase;
                logLine(0, cancelNow ? "stand-in user cancels" : "stand-in user continues");
                UiThread::post([weak] {
                    if (auto m = weak.lock()) m->clickStartButton();
                });
            });
        }
        if (pressStart_) {
            std::weak_ptr<ZELKLauncher> weak = model_;
            model->setStartEnabledObserver([weak] {
                UiThread::post([weak] {
                    if (auto m = weak.lock()) m->clickStartButton();
                });
            });
        }
        model->markShown();
    }

private:
    std::weak_ptr<ZELKLauncher> model_;
    const bool pressStart_;
    const std::string cancelAt_;
};

class SelectPathView : public IZELKView {
public:
    SelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model, std::string answer)
        : model_(std::move(model)), answer_(std::move(answer)) {}
    void onShow() override {
        auto model = model_.lock();
        if (!model) return;
        logLine(0, "install path page shown");
        model->selectPath(answer_.empty() ? model->getDefaultInstallFolder() : answer_);
        // The page runs its OK action on a thread of its own, so a long
        // install never blocks the UI thread.
        std::thread([model] {
            try {
                model->clickConfirm();
            } catch (const std::exception& e) {
                logLine(1, std::string("install path action failed: ") + e.what());
            }
        }).detach();
    }

private:
    std::weak_ptr<ZELKLauncherSelectPath> model_;
    const std::string answer_;
};

class InstallGameView : public IZELKView {
public:
    explicit InstallGameView(std::weak_ptr<ZELKLauncherInstallGame> model) : model_(std::move(model)) {}
    void onShow() override {
        if (auto model = model_.lock()) {
            logLine(0, "install game page shown: \"" + model->getTitle() + "\"");
            model->clickConfirm();
        }
    }

private:
    std::weak_ptr<ZELKLauncherInstallGame> model_;
};

class ErrorPopupView : public SelfClosingView {
public:
    explicit ErrorPopupView(std::weak_ptr<ZELKLauncherErrorPopup> model) : model_(std::move(model)) {}
    void onShow() override {
        if (auto model = model_.lock()) {
            logLine(1, "error pop-up shown: " + model->getText());
            model->clickClose();
        }
        closeSelf();
    }

private:
    std::weak_ptr<ZELKLauncherErrorPopup> model_;
};

// Keeps the host window's state; answers its yes/no questions.
class HeadlessSurface : public Platform::IWindowSurface {
public:
    explicit HeadlessSurface(bool confirm) : confirm_(confirm) {}
    void setVisible(bool) override {}
    void setMinimized(bool) override {}
    void setRect(const Platform::WindowRect&) override {}
    void bringToFront() override {}
    Platform::ScreenMetrics screenMetrics() const override { return {}; }
    std::optional<int> showConfirmationDialog(const Platform::ConfirmationTexts& texts) override {
        const int answer = confirm_ ? 1 : 2;
        logLine(0, "question \"" + texts.title + "\" answered with \"" +
                       (answer == 1 ? texts.firstButton : texts.secondButton) + "\"");
        return answer;
    }

private:
    const bool confirm_;
};

bool readConfirm(const Core::Settings& settings) {
    std::string text = settings.getString("ui.headless.confirm", "");
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text == "confirm" || text == "yes" || text == "true") return true;
    if (text == "cancel" || text == "no" || text == "false") return false;
    return settings.getBool("ui.headless.confirm", true);
}

}  // namespace

HeadlessAnswers HeadlessAnswers::fromSettings(const Core::Settings& settings) {
    HeadlessAnswers answers;
    answers.confirm = readConfirm(settings);
    answers.installPath = settings.getString("ui.headless.installPath", "");
    answers.pressStart = settings.getBool("ui.headless.pressStart", true);
    answers.cancelAt = settings.getString("ui.headless.cancelAt", "");
    return answers;
}

const HeadlessAnswers& HeadlessAnswers::process() {
    static const HeadlessAnswers answers = fromSettings(Core::Settings::instance());
    return answers;
}

std::shared_ptr<ZELKViewRef> createLauncherUpdateView(std::weak_ptr<ZELKLauncherUpdate> model) {
    return makeRef<UpdateView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> createLauncherUpdateNoticeView(std::weak_ptr<ZELKLauncherUpdateNotice> model) {
    return makeRef<NoticeView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> createLauncherView(std::weak_ptr<ZELKLauncher> model) {
    return createLauncherView(std::move(model), HeadlessAnswers::process());
}

std::shared_ptr<ZELKViewRef> createLauncherView(std::weak_ptr<ZELKLauncher> model, HeadlessAnswers answers) {
    return makeRef<MainView>(std::move(model), answers.pressStart, answers.cancelAt);
}

std::shared_ptr<ZELKViewRef> createLauncherSelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model) {
    return createLauncherSelectPathView(std::move(model), HeadlessAnswers::process());
}

std::shared_ptr<ZELKViewRef> createLauncherSelectPathView(std::weak_ptr<ZELKLauncherSelectPath> model,
                                                          HeadlessAnswers answers) {
    return makeRef<SelectPathView>(std::move(model), answers.installPath);
}

std::shared_ptr<ZELKViewRef> createLauncherInstallGameView(std::weak_ptr<ZELKLauncherInstallGame> model) {
    return makeRef<InstallGameView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> createLauncherErrorPopupView(std::weak_ptr<ZELKLauncherErrorPopup> model) {
    return makeRef<ErrorPopupView>(std::move(model));
}

void attachHeadlessSurface(Platform::Window& window, HeadlessAnswers answers) {
    window.attachSurface(std::make_shared<HeadlessSurface>(answers.confirm));
}

}  // namespace ZELK::UI
