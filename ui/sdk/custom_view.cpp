#include "ui/sdk/custom_view.h"

#include "core/logger.h"
#include "ui/javascript_command.h"
#include "ui/sdk/follow_variable.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/tmp_page_writer.h"

namespace ZELK::UI {
namespace {

constexpr const char* kFolder = "promotion_customview/html";
constexpr const char* kTemplateFile = "custom_view.html";
constexpr const char* kPageFile = "custom_viewTmp.html";
constexpr const char* kEmbedFile = "zelk_error_embed.html";
constexpr unsigned char kFirstPercent = 5;
constexpr unsigned char kPercentStep = 5;
constexpr unsigned char kProgressCeiling = 70;

IZELKCustomViewModel::RequestList requestsOf(const std::weak_ptr<IZELKCustomViewModel>& model) {
    IZELKCustomViewModel::RequestList requests;
    WithModel(model, "ZELKCustomView", [&](IZELKCustomViewModel& alive) { requests = alive.getRequestList(); });
    return requests;
}

template <typename T>
T valueOf(const std::shared_ptr<Core::ObservableVariable<T>>& variable) {
    return variable ? variable->getValue() : T();
}

JavascriptElementDescriptor element(const char* xpath) { return make_javascriptXPathElement(xpath); }

}  // namespace

// ---- the exported model part ----

ZELKCustomViewModel& ZELKCustomViewModel::operator=(const ZELKCustomViewModel& other) {
    if (this == &other) return *this;
    frameUrl = other.frameUrl;
    fullScreen = other.fullScreen;
    pointColor = other.pointColor;
    navigationBarColor = other.navigationBarColor;
    disabledIconColor = other.disabledIconColor;
    loadingProgress = other.loadingProgress;
    requestList = other.requestList;
    return *this;
}

bool ZELKCustomViewModel::canExcuteClose() { return true; }
bool ZELKCustomViewModel::onSchemeProcess(const std::string&) { return false; }

// ---- the screen ----

ZELKCustomView::ZELKCustomView(std::weak_ptr<IZELKCustomViewModel> customModel)
    : PromotionFrameView(kPage, requestsOf(customModel)), model(std::move(customModel)) {
    closeCommand = makeModelCommand(model, &IZELKCustomViewModel::getCloseCommand, "ZELKCustomView close");
    writePage();
    makeHeaderByLanguage();
}

ZELKCustomView::~ZELKCustomView() {
    progressWorker.stop();
    settleWorker.stop();
    stopRecoveryWait();
    progressSubscriber.reset();
    barColorSubscriber.reset();
    pointColorSubscriber.reset();
    fullScreenSubscriber.reset();
    urlSubscriber.reset();
}

void ZELKCustomView::setStepWaiters(std::shared_ptr<IStepWaiter> progress, std::shared_ptr<IStepWaiter> settle) {
    progressWorker.setWaiter(std::move(progress));
    settleWorker.setWaiter(std::move(settle));
}

std::string ZELKCustomView::iconFillScript(const std::string& id, const std::string& colour) {
    return JsCall("document.getElementById").quoted(id).str(")") + "." +
           JsCall("setAttribute").quoted("fill").quoted(colour).str();
}

void ZELKCustomView::setIconFill(const std::string& id, const std::string& colour) {
    callScript(iconFillScript(id, colour));
}

void ZELKCustomView::writePage() {
    TmpPageWriter::Replacements layout;
    WithModel(model, "ZELKCustomView page", [&](IZELKCustomViewModel& alive) {
        const bool full = valueOf(alive.getFullScreen());
        const std::string point = valueOf(alive.getPointColor());
        layout = {{"{%fullscreen%}", full ? "custom full" : "custom"},
                  {"{%border-color%}", std::string(full ? "border: 0px solid " : "border: 4px solid ") + point + ";"}};
    });
    TmpPageWriter(kFolder).write(kTemplateFile, kPageFile, layout);
}

void ZELKCustomView::writeProgress(unsigned char percent) {
    WithModel(model, "ZELKCustomView progress", [&](IZELKCustomViewModel& alive) {
        if (auto progress = alive.getLoadingProgress()) progress->setValue(percent);
    });
}

void ZELKCustomView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKCustomView::onLoadStartWebViewUI", [&](IZELKCustomViewModel& alive) {
        urlSubscriber = followVariable(
            *this, alive.getFrameUrl(), "ZELKCustomView frame",
            [](ZELKCustomView& view, const std::string& url) {
                view.setElementProperty(element(kContentFrameXPath), url, "src");
            },
            true);
        fullScreenSubscriber = followVariable(
            *this, alive.getFullScreen(), "ZELKCustomView full screen",
            [](ZELKCustomView& view, const bool& full) {
                view.setElementProperty(element(kContainerXPath), full ? "custom full" : "custom", "className");
            },
            true);
        pointColorSubscriber = followVariable(
            *this, alive.getPointColor(), "ZELKCustomView point colour",
            [](ZELKCustomView& view, const std::string& colour) {
                view.setElementProperty(element(kBarFillXPath), "background:" + colour + ";", "style");
                std::string disabled;
                WithModel(view.model, "ZELKCustomView icons",
                          [&](IZELKCustomViewModel& m) { disabled = valueOf(m.getDisabledIconColor()); });
                view.setIconFill("g1", disabled);
                view.setIconFill("g2", disabled);
                view.setIconFill("g3", colour);
                view.setIconFill("g4", colour);
            },
            true);
        barColorSubscriber = followVariable(
            *this, alive.getNavigationBarColor(), "ZELKCustomView bar colour",
            [](ZELKCustomView& view, const std::string& colour) {
                view.setElementProperty(element(kNavigationBarXPath), "background:" + colour + ";", "style");
            },
            true);
        progressSubscriber = followVariable(
            *this, alive.getLoadingProgress(), "ZELKCustomView bar",
            [](ZELKCustomView& view, const unsigned char& percent) {
                view.setElementProperty(element(kBarXPath), "width:" + std::to_string(percent) + "%;", "style");
            },
            false);
        bindCommand(closeCommand, element(kCloseXPath), {});
    });
}

void ZELKCustomView::onLoadStart() {
    if (hasModel()) {
        setElementProperty(element(kOverlayXPath), "visible", "style.visibility");
        loadFinished = false;
    }
    PromotionFrameView::onLoadStart();  // clears loadFailed while the model lives
    progressWorker.restart([this] { runProgress(); });
}

void ZELKCustomView::runProgress() {
    Guarded("ZELKCustomView progress worker", [&] {
        unsigned char percent = kFirstPercent;
        for (;;) {
            if (isLoadFailed() || loadFinished) return;
            if (percent >= kProgressCeiling) return;
            if (model.expired()) return;
            writeProgress(percent);
            if (progressWorker.waitStep(kProgressStep)) return;
            percent = static_cast<unsigned char>(percent + kPercentStep);
        }
    });
}

void ZELKCustomView::onLoadDoneWebViewUI() { settleWorker.restart([this] { runSettle(); }); }

void ZELKCustomView::runSettle() {
    Guarded("ZELKCustomView settle worker", [&] {
        // Held to the end, as the model's variables are written throughout.
        const std::shared_ptr<IZELKCustomViewModel> alive = model.lock();
        if (!alive) return;
        if (settleWorker.waitStep(kSettleStep)) return;
        const std::string point = valueOf(alive->getPointColor());
        const std::string disabled = valueOf(alive->getDisabledIconColor());
        setIconFill("g1", isCanGoBack() ? point : disabled);
        setIconFill("g2", isCanGoForward() ? point : disabled);
        if (!isLoadFailed()) {
            loadFinished = true;
            if (auto progress = alive->getLoadingProgress()) progress->setValue(100);
        }
        setElementProperty(element(kOverlayXPath), "hidden", "style.visibility");
        if (settleWorker.waitStep(kSettleStep)) return;
        restoreFromErrorPage();
    });
}

bool ZELKCustomView::onSchemeProcess(const std::string& url) {
    const SchemeMessage app(url, SchemeRule::appAnyCase());
    if (app.accepted()) {
        if (app.isButton("goback")) {
            if (isCanGoBack()) goBack();
            return true;
        }
        if (app.isButton("goforward")) {
            if (isCanGoForward()) goForward();
            return true;
        }
        if (app.isButton("reload")) {
            callScript(kRefreshScript);  // the page's own reload is not rate-limited
            return true;
        }
    }
    const SchemeMessage retry(url, SchemeRule{"zelkpromotion", LetterCase::Ignore, "retry", LetterCase::Ignore,
                                              LetterCase::Ignore});
    if (retry.accepted()) return true;
    return LockOrFalse(model, "ZELKCustomView::onSchemeProcess",
                       [&](IZELKCustomViewModel& alive) { return alive.onSchemeProcess(url); });
}

void ZELKCustomView::onLoadErrorWithModel(int) { writeProgress(0); }

std::shared_ptr<ZELKPromotionErrorPageView> ZELKCustomView::makeErrorPage() {
    const TmpPageWriter writer(kFolder);
    // The close icon in the point colour under the error page.
    TmpPageWriter::Replacements closeIcon;
    WithModel(model, "ZELKCustomView error page", [&](IZELKCustomViewModel& alive) {
        closeIcon = {{"id=g4 fill=\"#61676D", "id=g4 fill=\"" + valueOf(alive.getPointColor())}};
    });
    writer.write(kPageFile, kPageFile, closeIcon);
    const std::string embed = TmpPageWriter::tmpName(kEmbedFile);
    writer.write(kEmbedFile, embed, {{"{%lang%}", makeLocaleLangTag()}});
    return std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{kPage, embed, kErrorFrameXPath, kCloseXPath, ""}, delegateHandle(),
        clock());
}

void ZELKCustomView::onClose() {
    WithModel(model, "ZELKCustomView::onClose", [](IZELKCustomViewModel& alive) {
        if (alive.getCloseCommand().canExcute()) alive.getCloseCommand().excute();
    });
}

}  // namespace ZELK::UI
