/*
 * Implements the web views of the launcher's six screens. Each onLoadStartWebViewUI first runs the
 * base's, which writes the page language and sets `language`, then locks its model and stops if
 * the model has gone. Otherwise it writes fixed texts once, subscribes to the model's observable
 * variables so that each change becomes a script on the page, and binds the page's buttons to the
 * model's commands. The subscribers live in the view's fields, so they last exactly as long as the
 * view, while their callbacks hold the view only weakly. The make functions at the end build each
 * view on a shared_ptr and wrap it in a view reference.
 */
#include "updater/screens/launcher_views.h"

#include "updater/screens/page_script.h"

#include "core/launcher_logger.h"


namespace ZELK::UI {

namespace {

// Defines `$` on the page; the main window's button-enabled, download-visibility and state-class
// scripts call `$(...)` and rely on it being run first.
constexpr const char* kSelectorShorthand = "const $ = (s) => document.querySelector(s);";

// Window buttons of every launcher page.
constexpr const char* kMinimizeXPath = "/html/body/div/div/div[1]/ul/li[1]/button";
// The minimize and close buttons are the first and second items of the header list on each page
// that binds them.
constexpr const char* kCloseXPath = "/html/body/div/div/div[1]/ul/li[2]/button";

// A subscription whose function runs on the view while it still exists.
template <typename T, typename View, typename Function>
std::shared_ptr<Core::ChangeVariableSubscriber<T>> subscribe(const std::shared_ptr<Core::ObservableVariable<T>>& variable,
                                                            std::weak_ptr<View> view, Function function) {
    // The callback keeps only a weak hold on the view, so a subscription never keeps its view
    // alive, and a change that arrives after the view is destroyed does nothing.
    return Core::ChangeVariableSubscriber<T>::create(variable, [view, function](const T& value) {
        if (auto alive = view.lock()) function(*alive, value);
    });
}

template <typename View, typename Model>
std::shared_ptr<ZELKViewRef> makeRef(std::weak_ptr<Model> model) {
    // The view must be owned by a shared_ptr because weakView calls shared_from_this during the
    // load.
    return UIFactory::makeViewRef(std::make_shared<View>(std::move(model)));
}

}  // namespace

// ---- update ----

ZELKLauncherUpdateView::ZELKLauncherUpdateView(std::weak_ptr<IZELKLauncherUpdateViewModel> model)
    : ZELKLauncherBaseView(model, model), viewModel(model) {}

void ZELKLauncherUpdateView::onLoadStartWebViewUI() {
    ZELKLauncherBaseView::onLoadStartWebViewUI();
    auto model = viewModel.lock();
    if (!model) return;
    using Model = IZELKLauncherUpdateViewModel;
    // Subscriptions and their callbacks take this weak view rather than `this`.
    auto self = weakView<ZELKLauncherUpdateView>();

    run(kSelectorShorthand);
    // A progress value of "42" writes 42 into the number box and sets the gauge to "width: 42%";
    // the value is used as text and is not parsed.
    progressSubscriber = subscribe(model->getProgress(), self, [](ZELKLauncherUpdateView& view, const std::string& v) {
        view.run(PageScript::textBySelector("div.num strong", v));
        view.run(PageScript::styleBySelector("div.gauge span", "width: " + v + "%"));
    });
    stateTextSubscriber = subscribe(model->getStateText(), self, [](ZELKLauncherUpdateView& view, const std::string& v) {
        view.run(PageScript::textBySelector("div.state strong", v));
    });
    // The cancel text is written once and is not followed for later changes.
    run(PageScript::textBySelector("button.btn_start span", model->getCancelButtonText()));
    // Pushes each subscriber's current value now, so the page shows the model's state without
    // waiting for the first change.
    progressSubscriber->update();
    stateTextSubscriber->update();

    const std::weak_ptr<Model> weakModel = model;
    bindButton(kCloseXPath, weakModel, &Model::getCloseCommand);
    bindButton(kMinimizeXPath, weakModel, &Model::getMinimizeCommand);
    // The page's main button on this screen runs the close command, the same as the header's close
    // button.
    bindButton("/html/body/div/div/div/div[3]/button", weakModel, &Model::getCloseCommand);
}

// ---- release notice ----

ZELKLauncherUpdateNoticeView::ZELKLauncherUpdateNoticeView(std::weak_ptr<IZELKLauncherUpdateNoticeViewModel> model)
    : ZELKLauncherBaseView(model, model), viewModel(model) {}

void ZELKLauncherUpdateNoticeView::onLoadStartWebViewUI() {
    ZELKLauncherBaseView::onLoadStartWebViewUI();
    auto model = viewModel.lock();
    if (!model) return;
    using Model = IZELKLauncherUpdateNoticeViewModel;
    const std::weak_ptr<Model> weakModel = model;
    bindButton(kCloseXPath, weakModel, &Model::getCloseCommand);
    bindButton(kMinimizeXPath, weakModel, &Model::getMinimizeCommand);
    // In the notice's button list, the first item closes the window and the second confirms.
    bindButton("/html/body/div/div/div[2]/ul/li[1]/button", weakModel, &Model::getCloseCommand);
    bindButton("/html/body/div/div/div[2]/ul/li[2]/button", weakModel, &Model::getConfirmCommand);

    run(PageScript::textBySelector("div.new_update dl dt", model->getNoticeTitle()));
    run(PageScript::textBySelector("div.new_update dl dd", model->getNoticeText()));
    run(PageScript::textBySelector("dl.update_detail dt", model->getDetailTitle()));
    // The server's release notes are HTML by design (lists, line breaks).
    run(PageScript::noticeHtml("dl.update_detail dd", model->getDetailText()));
    run(PageScript::textBySelector("button.btn_start span", model->getStartButtonText()));
    run(PageScript::textBySelector("button.btn_cancel span", model->getCancelButtonText()));
}

// ---- main window ----

ZELKLauncherView::ZELKLauncherView(std::weak_ptr<IZELKLauncherViewModel> model)
    : ZELKLauncherBaseView(model, model), viewModel(model) {}

void ZELKLauncherView::onLoadStartWebViewUI() {
    ZELKLauncherBaseView::onLoadStartWebViewUI();
    auto model = viewModel.lock();
    if (!model) return;
    using Model = IZELKLauncherViewModel;
    using View = ZELKLauncherView;
    auto self = weakView<View>();

    // Must run before the enabled, visibility and state-class subscribers fire, since their
    // scripts call `$`.
    run(kSelectorShorthand);
    run(PageScript::textBySelector("div.title", model->getTitle()));
    progressSubscriber = subscribe(model->getProgress(), self, [](View& view, const std::string& v) {
        view.run(PageScript::textBySelector("div.num strong", v));
        view.run(PageScript::styleBySelector("div.gauge span", "width: " + v + "%"));
    });
    startButtonTextSubscriber = subscribe(model->getStartButtonText(), self, [](View& view, const std::string& v) {
        view.run(PageScript::textBySelector("button.btn_start span", v));
    });
    startButtonEnabledSubscriber = subscribe(model->getStartButtonEnabled(), self, [](View& view, bool enabled) {
        // The subscriber negates the value: enabled true sets disabled to false.
        view.run(std::string("$('button.btn_start').disabled= ") + (enabled ? "false" : "true"));
    });
    stateTextSubscriber = subscribe(model->getStateText(), self, [](View& view, const std::string& v) {
        view.run(PageScript::textBySelector("div.state strong", v));
    });
    downloadTextsSubscriber = subscribe(model->getDownloadTexts(), self, [](View& view, const DownloadTexts& texts) {
        // DownloadTexts holds four parts: parts 0 and 1 fill the in-progress line as a bold part
        // followed by plain text, and parts 2 and 3 fill the last span of the download box in the
        // same way.
        view.run(PageScript::strongThenText(".download_ing", std::get<0>(texts), std::get<1>(texts)));
        view.run(PageScript::strongThenText(".download > span:last-child", std::get<2>(texts), std::get<3>(texts)));
    });
    downloadInfoVisibleSubscriber = subscribe(model->getDownloadInfoVisible(), self, [](View& view, bool visible) {
        // Setting display to '' leaves the span's shown style to the page's style sheet; 'none'
        // hides it.
        view.run(std::string("$('span.download').style.display=") + (visible ? "''" : "'none'"));
    });
    run(PageScript::textBySelector("button.file_update", model->getFileUpdateButtonText()));
    stateCompleteSubscriber = subscribe(model->getStateComplete(), self, [](View& view, bool complete) {
        // Adds the "complete" class alongside "state" when the model reports completion, and
        // removes it otherwise.
        view.run(std::string("$('div.state').className=") + (complete ? "'state complete'" : "'state'"));
    });
    // The banners are handed to the page's slider once and are not followed for later changes.
    run(PageScript::sliderCall(model->getBanners()));

    // The page keeps its own state of the start button and the download box
    // until the model changes them.
    progressSubscriber->update();
    startButtonTextSubscriber->update();
    stateTextSubscriber->update();
    downloadTextsSubscriber->update();
    stateCompleteSubscriber->update();

    const std::weak_ptr<Model> weakModel = model;
    bindButton(kCloseXPath, weakModel, &Model::getCloseCommand);
    bindButton(kMinimizeXPath, weakModel, &Model::getMinimizeCommand);
    // The start button, which may also read "Cancel" or "Continue" by the model's text, runs the
    // model's start command whatever it reads.
    bindButton("/html/body/div/div/div/div[3]/button", weakModel, &Model::getStartCommand);
    bindButton("/html/body/div/div/div/div[3]/div[2]/div/span[1]/button", weakModel, &Model::getFileUpdateCommand);
}

// ---- install path ----

ZELKLauncherSelectPathView::ZELKLauncherSelectPathView(std::weak_ptr<IZELKLauncherSelectPathViewModel> model)
    : ZELKLauncherBaseView(model, model), viewModel(model) {}

void ZELKLauncherSelectPathView::onLoadStartWebViewUI() {
    ZELKLauncherBaseView::onLoadStartWebViewUI();
    auto model = viewModel.lock();
    if (!model) return;
    using Model = IZELKLauncherSelectPathViewModel;
    using View = ZELKLauncherSelectPathView;
    auto self = weakView<View>();
    // The Arabic page lays out the size line differently, so the XPaths below depend on
    // `language`, which the base set just before.
    const bool arabic = language == "ar";
    // The form's XPath prefix; it ends in '/' so the relative paths below append directly.
    const std::string form = "/html/body/div/div/div[2]/div/form/";

    installPathSubscriber = subscribe(model->getInstallPath(), self, [form](View& view, const std::string& v) {
        view.run(PageScript::valueByXPath(form + "dl/dd/div/div[1]/input", v));
    });
    requiredSizeSubscriber = subscribe(model->getRequiredSize(), self, [form](View& view, const std::string& v) {
        view.run(PageScript::textByXPath(form + "p/span[1]/strong", v));
    });
    // On the Arabic page, the free-space number is in the third span rather than the second.
    const std::string remainingXPath = form + (arabic ? "p/span[3]/strong" : "p/span[2]/strong");
    // The member is named for the remaining size, but its value comes from the model's free space.
    remainingSizeSubscriber = subscribe(model->getFreeSpace(), self, [remainingXPath](View& view, const std::string& v) {
        view.run(PageScript::textByXPath(remainingXPath, v));
    });

    run(PageScript::textByXPath(form + "dl/dt/span", model->getPathLabel()));
    run(PageScript::textByXPath(form + "dl/dd/div/div[2]/button/span", model->getBrowseButtonText()));
    run(PageScript::textByXPath("/html/body/div/div/div[2]/ul/li[1]/button/span", model->getConfirmButtonText()));
    run(PageScript::textByXPath("/html/body/div/div/div[2]/ul/li[2]/button/span", model->getCancelButtonText()));
    if (arabic) {
        run(PageScript::textByXPath(form + "p/span/text()", model->getRequiredSizeLabel()));
        run(PageScript::textByXPath(form + "p/span[2]", model->getFreeSpaceLabel()));
    } else {
        run(PageScript::textByXPath(form + "p/span1[1]", model->getRequiredSizeLabel()));
        run(PageScript::textByXPath(form + "p/span1[2]", model->getFreeSpaceLabel()));
    }

    // Pushes the current path and sizes now; later changes arrive through the subscriptions.
    installPathSubscriber->update();
    requiredSizeSubscriber->update();
    remainingSizeSubscriber->update();

    const std::weak_ptr<Model> weakModel = model;
    bindButton(kCloseXPath, weakModel, &Model::getCloseCommand);
    bindButton(kMinimizeXPath, weakModel, &Model::getMinimizeCommand);
    bindButton("/html/body/div/div/div[2]/ul/li[1]/button", weakModel, &Model::getConfirmCommand);
    bindButton("/html/body/div/div/div[2]/ul/li[2]/button", weakModel, &Model::getCancelCommand);
    // The browse button sits inside the form, next to the path input.
    bindButton(form + "dl/dd/div/div[2]/button", weakModel, &Model::getBrowseCommand);
}

// ---- install confirmation ----

ZELKLauncherInstallGameView::ZELKLauncherInstallGameView(std::weak_ptr<IZELKLauncherInstallGameViewModel> model)
    : ZELKLauncherBaseView(model, model), viewModel(model) {}

void ZELKLauncherInstallGameView::onLoadStartWebViewUI() {
    ZELKLauncherBaseView::onLoadStartWebViewUI();
    auto model = viewModel.lock();
    if (!model) return;
    using Model = IZELKLauncherInstallGameViewModel;
    // Both texts are written once at load; this screen subscribes to nothing.
    run(PageScript::textByXPath("/html/body/div/div/div[2]/ul/li/button/span", model->getInstallButtonText()));
    // The page shows the message's line breaks (white-space: pre-line).
    run(PageScript::textByXPath("/html/body/div/div/div[2]/div/div[2]/p", model->getMessage()));

    const std::weak_ptr<Model> weakModel = model;
    bindButton(kCloseXPath, weakModel, &Model::getCloseCommand);
    bindButton(kMinimizeXPath, weakModel, &Model::getMinimizeCommand);
    // The single button in the list runs the install command.
    bindButton("/html/body/div/div/div[2]/ul/li/button", weakModel, &Model::getInstallCommand);
}

// ---- error pop-up ----

const char* const ZELKLauncherErrorPopupView::kTallLayoutScript =
    "                $('.img').removeClass('img');"
    "                 $('.desc').removeClass('desc').addClass('desc1');"
    "                 $('.desc1').attr('style','overflow-y: scroll; width:480px; height:500px;');"
    "                 $('.desc1').find(\"p\").attr('style','width:480px;')"
    " ";

ZELKLauncherErrorPopupView::ZELKLauncherErrorPopupView(std::weak_ptr<IZELKLauncherErrorPopupViewModel> model)
    : ZELKLauncherBaseView(model, model), viewModel(model) {}

void ZELKLauncherErrorPopupView::onLoadStartWebViewUI() {
    ZELKLauncherBaseView::onLoadStartWebViewUI();
    auto model = viewModel.lock();
    if (!model) return;
    using Model = IZELKLauncherErrorPopupViewModel;
    using View = ZELKLauncherErrorPopupView;

    // The model decides whether the text is long; the layout is rearranged before the message is
    // written into it.
    if (model->isLongText()) run(kTallLayoutScript);
    // The page shows the message's line breaks (white-space: pre-line).
    messageSubscriber = subscribe(model->getMessage(), weakView<View>(), [](View& view, const std::string& v) {
        // The message is followed for later changes, so a new error text replaces the old one on
        // the open page.
        view.run(PageScript::textByXPath("/html/body/div/div/div[2]/div/div[2]/p", v));
    });
    // The button text is written once; the message is then pushed with its current value.
    run(PageScript::textByXPath("/html/body/div/div/div[2]/ul/li/button/span", model->getButtonText()));
    messageSubscriber->update();

    const std::weak_ptr<Model> weakModel = model;
    bindButton(kCloseXPath, weakModel, &Model::getCloseCommand);
    bindButton(kMinimizeXPath, weakModel, &Model::getMinimizeCommand);
    // The single button in the list runs the confirm command; the header's close button runs the
    // close command.
    bindButton("/html/body/div/div/div[2]/ul/li/button", weakModel, &Model::getConfirmCommand);
}

// ---- creators ----

std::shared_ptr<ZELKViewRef> makeLauncherUpdateView(std::weak_ptr<IZELKLauncherUpdateViewModel> model) {
    // Each maker builds the screen's view on its model and returns the registered reference.
    return makeRef<ZELKLauncherUpdateView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> makeLauncherUpdateNoticeView(std::weak_ptr<IZELKLauncherUpdateNoticeViewModel> model) {
    return makeRef<ZELKLauncherUpdateNoticeView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> makeLauncherView(std::weak_ptr<IZELKLauncherViewModel> model) {
    return makeRef<ZELKLauncherView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> makeLauncherSelectPathView(std::weak_ptr<IZELKLauncherSelectPathViewModel> model) {
    return makeRef<ZELKLauncherSelectPathView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> makeLauncherInstallGameView(std::weak_ptr<IZELKLauncherInstallGameViewModel> model) {
    return makeRef<ZELKLauncherInstallGameView>(std::move(model));
}

std::shared_ptr<ZELKViewRef> makeLauncherErrorPopupView(std::weak_ptr<IZELKLauncherErrorPopupViewModel> model) {
    return makeRef<ZELKLauncherErrorPopupView>(std::move(model));
}

}  // namespace ZELK::UI
