/*
 * Supplies the custom view model's defaults and the screen that shows the model's page. The
 * constructor writes the per-view page from its template. Each load start binds the model's
 * variables to page elements and restarts the progress worker, and each completed load restarts
 * the settle worker. The two workers share loadFinished and the load-failed state: progress stops
 * once either is set, while the settle step sets loadFinished and writes 100 only when no load
 * failed. Page messages either move the content frame or go to the model, and a load error resets
 * the bar and builds an error page from the same written page.
 */
#include "ui/sdk/custom_view.h"

#include "core/logger.h"
#include "ui/html_text.h"
#include "ui/javascript_command.h"
#include "ui/sdk/follow_variable.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/own_command.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/tmp_page_writer.h"

namespace ZELK::UI {
namespace {

constexpr const char* kFolder = "promotion_customview/html";
constexpr const char* kTemplateFile = "custom_view.html";
constexpr const char* kPageFile = "custom_viewTmp.html";
constexpr const char* kEmbedFile = "zelk_error_embed.html";
// The progress worker writes 5, 10, … 65; the step for 70 meets the ceiling and ends the run, so
// the bar never passes 65 % before the settle step writes 100.
constexpr unsigned char kFirstPercent = 5;
constexpr unsigned char kPercentStep = 5;
constexpr unsigned char kProgressCeiling = 70;

// Runs before the base is built, since the base takes the request list; a model already gone gives
// an empty list, so the page loads without frame requests.
IZELKCustomViewModel::RequestList requestsOf(const std::weak_ptr<IZELKCustomViewModel>& model) {
    IZELKCustomViewModel::RequestList requests;
    WithModel(model, "ZELKCustomView", [&](IZELKCustomViewModel& alive) { requests = alive.getRequestList(); });
    return requests;
}

JavascriptElementDescriptor element(const char* xpath) { return make_javascriptXPathElement(xpath); }

}  // namespace

// ---- the exported model part ----

ZELKCustomViewModel::ZELKCustomViewModel()
    : closeCommand(makeOwnCommand(this, &ZELKCustomViewModel::onCloseButton, &ZELKCustomViewModel::canExcuteClose)),
      frameUrl(std::make_shared<Core::ObservableVariable<std::string>>("")),
      fullScreen(std::make_shared<Core::ObservableVariable<bool>>(false)),
      pointColor(std::make_shared<Core::ObservableVariable<std::string>>("")),
      navigationBarColor(std::make_shared<Core::ObservableVariable<std::string>>("")),
      disabledIconColor(std::make_shared<Core::ObservableVariable<std::string>>("")),
      loadingProgress(std::make_shared<Core::ObservableVariable<unsigned char>>(0)) {}

// Delegates to the default constructor first so the copy makes its own close command bound to
// itself; the assignment that follows never touches that command.
ZELKCustomViewModel::ZELKCustomViewModel(const ZELKCustomViewModel& other) : ZELKCustomViewModel() { *this = other; }

// Shares each observable variable with other, so a write through either object is seen by both,
// and copies the request list; closeCommand stays the one this object made.
ZELKCustomViewModel& ZELKCustomViewModel::operator=(const ZELKCustomViewModel& other) {
    frameUrl = other.frameUrl;
    requestList = other.requestList;
    fullScreen = other.fullScreen;
    pointColor = other.pointColor;
    navigationBarColor = other.navigationBarColor;
    disabledIconColor = other.disabledIconColor;
    loadingProgress = other.loadingProgress;
    return *this;
}

bool ZELKCustomViewModel::canExcuteClose() { return true; }
// No page message is handled here, so every message the screen passes on answers false unless a
// subclass overrides this.
bool ZELKCustomViewModel::onSchemeProcess(const std::string&) { return false; }

// ---- the screen ----

ZELKCustomView::ZELKCustomView(std::weak_ptr<IZELKCustomViewModel> customModel)
    : PromotionFrameView(kPage, requestsOf(customModel)), model(std::move(customModel)) {
    closeCommand = makeModelCommand(model, &IZELKCustomViewModel::getCloseCommand, "ZELKCustomView close");
    // The page must exist before it loads; writePage reads the layout and point colour once, so
    // later changes reach the page only through the followers bound at load start.
    writePage();
    makeHeaderByLanguage();
}

ZELKCustomView::~ZELKCustomView() {
    // The workers stop first so that no step runs while the recovery wait and the subscriptions
    // below are released.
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
        const bool full = Core::currentValueOf(alive.getFullScreen());
        const std::string point = Core::currentValueOf(alive.getPointColor());
        // Full screen gives class "custom full" and a 0px border; otherwise "custom" and a 4px
        // border in the point colour, e.g. red gives "border: 4px solid red;", HTML-escaped.
        // Without a live model the replacements stay empty and the template is copied as it is.
        layout = {{"{%fullscreen%}", full ? "custom full" : "custom"},
                  {"{%border-color%}", htmlEscape(std::string(full ? "border: 0px solid " : "border: 4px solid ") + point + ";")}};
    });
    TmpPageWriter(kFolder).write(kTemplateFile, kPageFile, layout);
}

void ZELKCustomView::writeProgress(unsigned char percent) {
    WithModel(model, "ZELKCustomView progress", [&](IZELKCustomViewModel& alive) {
        // A null progress variable is skipped rather than written.
        if (auto progress = alive.getLoadingProgress()) progress->setValue(percent);
    });
}

void ZELKCustomView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKCustomView::onLoadStartWebViewUI", [&](IZELKCustomViewModel& alive) {
        // Each load start replaces the previous followers, so only the latest load's bindings stay
        // live.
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
                // Besides the bar fill, a point colour change re-fills all four icons: g1 and g2,
                // which the settle step ties to back and forward, in the disabled colour read now,
                // and g3 and g4 in the new colour. A change to the disabled colour alone re-fills
                // nothing, as nothing follows it.
                std::string disabled;
                WithModel(view.model, "ZELKCustomView icons",
                          [&](IZELKCustomViewModel& m) { disabled = Core::currentValueOf(m.getDisabledIconColor()); });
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
                // Mirrors the percentage the workers write into the bar's width; for example, 35
                // gives "width:35%;".
                view.setElementProperty(element(kBarXPath), "width:" + std::to_string(percent) + "%;", "style");
            },
            false);
        bindCommand(closeCommand, element(kCloseXPath), {});
    });
}

void ZELKCustomView::onLoadStart() {
    // The overlay and loadFinished are reset only with a live model; the worker is restarted
    // either way, and its first step ends the run when the model has gone.
    if (hasModel()) {
        setElementProperty(element(kOverlayXPath), "visible", "style.visibility");
        loadFinished = false;
    }
    PromotionFrameView::onLoadStart();  // clears loadFailed while the model lives
    // Each turn steps with the screen held, then waits 500 ms; the run ends when a step answers
    // false, stepWithOwner answers false, or the wait returns true.
    progressWorker.restart([self = weakOwner<ZELKCustomView>(this)](StepWorker::Steps& steps) {
        for (unsigned char percent = kFirstPercent;; percent = static_cast<unsigned char>(percent + kPercentStep)) {
            if (!stepWithOwner(self, [percent](ZELKCustomView& view) { return view.progressStep(percent); })) return;
            if (steps.wait(kProgressStep)) return;
        }
    });
}

bool ZELKCustomView::progressStep(unsigned char percent) {
    bool goOn = false;
    Guarded("ZELKCustomView progress worker", [&] {
        // Each of these ends the run: a failed load, a load the settle step finished, the 70
        // ceiling, or a model that is gone.
        if (isLoadFailed() || loadFinished || percent >= kProgressCeiling || model.expired()) return;
        writeProgress(percent);
        goOn = true;
    });
    return goOn;
}

void ZELKCustomView::onLoadDoneWebViewUI() {
    // The model is held to the end, as its variables are written throughout.
    settleWorker.restart([self = weakOwner<ZELKCustomView>(this), alive = model.lock()](StepWorker::Steps& steps) {
        if (!alive) return;
        if (steps.wait(kSettleStep)) return;
        if (!stepWithOwner(self, [&](ZELKCustomView& view) { return view.settleStep(*alive); })) return;
        if (steps.wait(kSettleStep)) return;
        // One second after the settle step, the screen comes back from its error page; this is the
        // run's last step.
        stepWithOwner(self, [](ZELKCustomView& view) {
            Guarded("ZELKCustomView settle worker", [&] { view.restoreFromErrorPage(); });
            return true;
        });
    });
}

bool ZELKCustomView::settleStep(IZELKCustomViewModel& alive) {
    Guarded("ZELKCustomView settle worker", [&] {
        const std::string point = Core::currentValueOf(alive.getPointColor());
        const std::string disabled = Core::currentValueOf(alive.getDisabledIconColor());
        setIconFill("g1", isCanGoBack() ? point : disabled);
        setIconFill("g2", isCanGoForward() ? point : disabled);
        if (!isLoadFailed()) {
            // loadFinished is set before 100 is written, so the progress worker's next step ends
            // instead of writing a lower percent over it. After a failed load the bar keeps what
            // the error wrote, while the icons still follow the history and the overlay still
            // hides.
            loadFinished = true;
            if (auto progress = alive.getLoadingProgress()) progress->setValue(100);
        }
        setElementProperty(element(kOverlayXPath), "hidden", "style.visibility");
    });
    // Always true, so the restore step follows unless the worker is stopped or the screen has
    // gone.
    return true;
}

bool ZELKCustomView::onSchemeProcess(const std::string& url) {
    const SchemeMessage app(url, SchemeRule::appAnyCase());
    if (app.accepted()) {
        // Button messages are consumed even when the history forbids the move, so they never reach
        // the model; the scheme's letter case is ignored.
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
    // The error page's retry message is answered here and does nothing, which keeps it from the
    // model.
    const SchemeMessage retry(url, SchemeRule{"zelkpromotion", LetterCase::Ignore, "retry", LetterCase::Ignore,
                                              LetterCase::Ignore});
    if (retry.accepted()) return true;
    // Every other message goes to the model; with the model gone the answer is false.
    return LockOrFalse(model, "ZELKCustomView::onSchemeProcess",
                       [&](IZELKCustomViewModel& alive) { return alive.onSchemeProcess(url); });
}

// A failed load resets the bar to 0 %.
void ZELKCustomView::onLoadErrorWithModel(int) { writeProgress(0); }

std::shared_ptr<ZELKPromotionErrorPageView> ZELKCustomView::makeErrorPage() {
    const TmpPageWriter writer(kFolder);
    // The close icon in the point colour under the error page.
    TmpPageWriter::Replacements closeIcon;
    WithModel(model, "ZELKCustomView error page", [&](IZELKCustomViewModel& alive) {
        // Rewrites the written page in place, swapping the close icon's fixed fill for the escaped
        // point colour; without a live model the page is rewritten with no replacement.
        closeIcon = {{"id=g4 fill=\"#61676D", "id=g4 fill=\"" + htmlEscape(Core::currentValueOf(alive.getPointColor()))}};
    });
    writer.write(kPageFile, kPageFile, closeIcon);
    const std::string embed = TmpPageWriter::tmpName(kEmbedFile);
    // The error embed is written under its tmp name with the locale's language tag.
    writer.write(kEmbedFile, embed, {{"{%lang%}", makeLocaleLangTag()}});
    return std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{kPage, embed, kErrorFrameXPath, kCloseXPath, ""}, delegateHandle(),
        clock());
}

void ZELKCustomView::onClose() {
    WithModel(model, "ZELKCustomView::onClose", [](IZELKCustomViewModel& alive) {
        // The model's close command runs only when it allows it; with the model gone nothing
        // happens.
        if (alive.getCloseCommand().canExcute()) alive.getCloseCommand().excute();
    });
}

}  // namespace ZELK::UI
