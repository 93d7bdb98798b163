#pragma once

// The views of the launcher's six screens and their creators. Each view binds
// its page once, when the page's first navigation starts: it subscribes to
// the model's variables, writes the model's texts and binds the buttons to
// the model's commands; each finished load tells the model (which shows its
// window). Values reach the pages only as text (see page_script.h).

#include "ui/observable.h"
#include "ui/view_ref.h"
#include "updater/screens/launcher_base_view.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class ZELKLauncherUpdateView : public ZELKLauncherBaseView {
public:
    explicit ZELKLauncherUpdateView(std::weak_ptr<IZELKLauncherUpdateViewModel> model);

protected:
    void onLoadStartWebViewUI() override;

private:
    std::weak_ptr<IZELKLauncherUpdateViewModel> viewModel;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> progressSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> stateTextSubscriber;
};

class ZELKLauncherUpdateNoticeView : public ZELKLauncherBaseView {
public:
    explicit ZELKLauncherUpdateNoticeView(std::weak_ptr<IZELKLauncherUpdateNoticeViewModel> model);

protected:
    void onLoadStartWebViewUI() override;

private:
    std::weak_ptr<IZELKLauncherUpdateNoticeViewModel> viewModel;
};

class ZELKLauncherView : public ZELKLauncherBaseView {
public:
    explicit ZELKLauncherView(std::weak_ptr<IZELKLauncherViewModel> model);

protected:
    void onLoadStartWebViewUI() override;

private:
    std::weak_ptr<IZELKLauncherViewModel> viewModel;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> progressSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> startButtonTextSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> startButtonEnabledSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> stateTextSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<DownloadTexts>> downloadTextsSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> downloadInfoVisibleSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> stateCompleteSubscriber;
};

class ZELKLauncherSelectPathView : public ZELKLauncherBaseView {
public:
    explicit ZELKLauncherSelectPathView(std::weak_ptr<IZELKLauncherSelectPathViewModel> model);

protected:
    void onLoadStartWebViewUI() override;

private:
    std::weak_ptr<IZELKLauncherSelectPathViewModel> viewModel;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> installPathSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> requiredSizeSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> remainingSizeSubscriber;
};

class ZELKLauncherInstallGameView : public ZELKLauncherBaseView {
public:
    explicit ZELKLauncherInstallGameView(std::weak_ptr<IZELKLauncherInstallGameViewModel> model);

protected:
    void onLoadStartWebViewUI() override;

private:
    std::weak_ptr<IZELKLauncherInstallGameViewModel> viewModel;
};

class ZELKLauncherErrorPopupView : public ZELKLauncherBaseView {
public:
    explicit ZELKLauncherErrorPopupView(std::weak_ptr<IZELKLauncherErrorPopupViewModel> model);

    // The page's own `$` rearranges it for a long text: the message box
    // scrolls and the picture goes.
    static const char* const kTallLayoutScript;

protected:
    void onLoadStartWebViewUI() override;

private:
    std::weak_ptr<IZELKLauncherErrorPopupViewModel> viewModel;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> messageSubscriber;
};

// The page views on the UI library's web views; each wraps its new view in a
// reference that registers it with the UI manager.
std::shared_ptr<ZELKViewRef> makeLauncherUpdateView(std::weak_ptr<IZELKLauncherUpdateViewModel> model);
std::shared_ptr<ZELKViewRef> makeLauncherUpdateNoticeView(std::weak_ptr<IZELKLauncherUpdateNoticeViewModel> model);
std::shared_ptr<ZELKViewRef> makeLauncherView(std::weak_ptr<IZELKLauncherViewModel> model);
std::shared_ptr<ZELKViewRef> makeLauncherSelectPathView(std::weak_ptr<IZELKLauncherSelectPathViewModel> model);
std::shared_ptr<ZELKViewRef> makeLauncherInstallGameView(std::weak_ptr<IZELKLauncherInstallGameViewModel> model);
std::shared_ptr<ZELKViewRef> makeLauncherErrorPopupView(std::weak_ptr<IZELKLauncherErrorPopupViewModel> model);

}  // namespace ZELK::UI
