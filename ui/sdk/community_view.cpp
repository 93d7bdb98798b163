/*
 * Shows a member community page inside a frame of a fixed local page, coloured from the model,
 * with a simulated loading bar, back, forward and reload buttons, and a picture channel.
 * Construction writes the frame page from a template with the border colour and starts from an
 * empty cookie store. Each load start points the frame at the model's request, colours the icons,
 * and subscribes to progress and pictures. A progress worker then steps the bar from 5 to 65
 * percent, and after the load a settle worker updates the navigation buttons, completes the bar,
 * hides the overlay and then restores from an error page. Subscriptions and worker steps hold the
 * view weakly.
 */
#include "ui/sdk/community_view.h"

#include "core/logger.h"
#include "protocol/http_request.h"
#include "ui/html_text.h"
#include "ui/javascript_command.h"
#include "ui/javascript_literal.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/member_page_support.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/tmp_page_writer.h"

namespace ZELK::UI {
namespace {

using Model = IZELKMemberCommunityWebViewRequestModel;

constexpr const char* kScreen = "ZELKMemberCommunityView";

// Null when the model has no request variable or the variable holds no request.
std::shared_ptr<Core::IHTTPRequest> currentRequest(Model& model) {
    auto request = model.getRequest();
    return request ? request->getValue() : nullptr;
}

// The base class receives at most one request, and none when the model is already gone.
std::vector<std::shared_ptr<Core::IHTTPRequest>> frameRequests(const std::weak_ptr<Model>& model) {
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requests;
    WithModel(model, kScreen, [&](Model& alive) {
        if (auto request = currentRequest(alive)) requests.push_back(request);
    });
    return requests;
}

// Empty when there is no request; the empty string then becomes the frame's src.
std::string requestUrl(Model& model) {
    auto request = currentRequest(model);
    return request ? request->getURL().toString() : std::string();
}

// The frame page as this screen loaded it (a file or resource address of
// the written page), never a page the frame page was navigated away to.
bool isOwnFramePage(std::string url) {
    // Query and fragment are cut first, so the page with "?x=1" appended still matches; what
    // remains must start with one of the three local prefixes and end with "/" + kPage + ".html".
    url = url.substr(0, url.find_first_of("?#"));
    const std::string page = std::string("/") + ZELKMemberCommunityView::kPage + ".html";
    const bool local = url.rfind("file://", 0) == 0 || url.rfind("zelksdkcustomscheme://", 0) == 0 ||
                       url.rfind("http://zelksdkcustomscheme.local/", 0) == 0;
    return local && url.size() >= page.size() && url.compare(url.size() - page.size(), page.size(), page) == 0;
}

}  // namespace

ZELKMemberCommunityView::ZELKMemberCommunityView(std::weak_ptr<Model> communityModel)
    : PromotionFrameView(kPage, frameRequests(communityModel)), model(std::move(communityModel)) {
    TmpPageWriter::Replacements replacements;
    // alive records whether the model was there, because the page is written either way; with no
    // model the replacement list stays empty.
    bool alive = false;
    WithModel(model, kScreen, [&](Model& live) {
        alive = true;
        replacements = {{"{%fullscreen%}", "custom"},
                        {"{%border-color%}", htmlEscape("border: 4px solid " + live.pointColor + ";")}};
    });
    TmpPageWriter(kFolder).write("custom_view.html", "custom_viewTmp.html", replacements);
    startFromEmptyCookieStore(*this, alive, false);
}

// The workers and the recovery wait are stopped first, and only then are both subscriptions
// released.
ZELKMemberCommunityView::~ZELKMemberCommunityView() {
    progressWorker.stop();
    settleWorker.stop();
    stopRecoveryWait();
    pictureSubscriber.reset();
    progressSubscriber.reset();
}

// Replaces the waiters that pace the steps of the progress and settle workers.
void ZELKMemberCommunityView::setStepWaiters(std::shared_ptr<IStepWaiter> progress,
                                             std::shared_ptr<IStepWaiter> settle) {
    progressWorker.setWaiter(std::move(progress));
    settleWorker.setWaiter(std::move(settle));
}

// The id and colour are escaped as JSON string bodies so quotes in them stay inside the literals,
// e.g. "g1" and "#fff" give document.getElementById("g1").setAttribute("fill","#fff");.
std::string ZELKMemberCommunityView::iconFillScript(const std::string& id, const std::string& colour) {
    return "document.getElementById(\"" + jsonStringBody(id) + "\").setAttribute(\"fill\",\"" + jsonStringBody(colour) +
           "\");";
}

std::string ZELKMemberCommunityView::disabledScript(const std::string& id, bool disabled) {
    return "document.getElementById(\"" + jsonStringBody(id) + "\").disabled=" + (disabled ? "true;" : "false;");
}

void ZELKMemberCommunityView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKMemberCommunityView::onLoadStartWebViewUI", [&](Model& alive) {
        // This runs on every load start, so the frame src, the colours and both subscriptions are
        // set again each time, and the new subscriptions replace the old ones.
        setElementProperty(make_javascriptXPathElement(kFrameXPath), requestUrl(alive), "src");
        setElementProperty(make_javascriptXPathElement("/html/body/div"), "custom", "className");
        setElementProperty(make_javascriptXPathElement(kBarFillXPath), "background:" + alive.pointColor + ";", "style");
        callScript(iconFillScript("g1", alive.navigationBarColor));
        callScript(iconFillScript("g2", alive.navigationBarColor));
        callScript(iconFillScript("g3", alive.pointColor));
        callScript(iconFillScript("g4", alive.pointColor));
        setElementProperty(make_javascriptXPathElement(kNavigationBarXPath),
                           "background:" + alive.navigationBarColor + ";", "style");
        const std::weak_ptr<ZELKMemberCommunityView> self = weakOwner<ZELKMemberCommunityView>(this);
        // Each progress value from the model becomes the bar width, e.g. 35 gives width:35%;.
        progressSubscriber = Core::ChangeVariableSubscriber<unsigned char>::create(
            alive.getLoadingProgress(),
            weakSubscription<unsigned char>(self, "ZELKMemberCommunityView progress",
                                            [](ZELKMemberCommunityView& view, const unsigned char& percent) {
                                                view.setElementProperty(make_javascriptXPathElement(kBarXPath),
                                                                        "width:" + std::to_string(percent) + "%;",
                                                                        "style");
                                            }));
        // The close binding captures the view weakly, so a click after the view is gone does
        // nothing.
        bindCommandWithXPath(nullptr, kCloseXPath, [self] {
            if (auto view = self.lock()) view->onClose();
        });
        pictureSubscriber = Core::ChangeVariableSubscriber<std::shared_ptr<Core::ZELKImage>>::create(
            alive.getPicture(),
            weakSubscription<std::shared_ptr<Core::ZELKImage>>(
                self, "ZELKMemberCommunityView picture",
                [](ZELKMemberCommunityView& view, const std::shared_ptr<Core::ZELKImage>& picture) {
                    view.sendPictureToPage(picture);
                }));
    });
}

void ZELKMemberCommunityView::sendPictureToPage(const std::shared_ptr<Core::ZELKImage>& picture) {
    // A null picture is ignored, and PagePicture may give no script, in which case nothing is
    // sent.
    if (!picture) return;
    std::string topUrl;
    // With no web view the address stays empty, and isOwnFramePage rejects an empty address.
    if (auto webView = getWebView().lock()) topUrl = webView->topDocumentUrl();
    if (auto script = PagePicture::scriptFor(picture, isOwnFramePage(topUrl), kScreen)) callScript(*script);
}

void ZELKMemberCommunityView::onLoadStart() {
    // The base class handles the load start before the overlay is shown.
    PromotionFrameView::onLoadStart();
    WithModel(model, "ZELKMemberCommunityView::onLoadStart", [&](Model&) {
        setElementProperty(make_javascriptXPathElement(kOverlayXPath), "visible", "style.visibility");
        // loadFinished is cleared only while the model lives.
        loadFinished = false;
    });
    // restart replaces any running progress job. The steps are 5, 10, and so on up to 65, which
    // makes 13 steps, each followed by a kProgressStep wait; the job ends when the view is gone,
    // progressStep refuses, or the wait returns true.
    progressWorker.restart([self = weakOwner<ZELKMemberCommunityView>(this)](StepWorker::Steps& steps) {
        for (int percent = 5; percent < 70; percent += 5) {
            if (!stepWithOwner(self, [percent](ZELKMemberCommunityView& view) { return view.progressStep(percent); }))
                return;
            if (steps.wait(kProgressStep)) return;
        }
    });
}

void ZELKMemberCommunityView::writeProgress(unsigned char percent) {
    WithModel(model, "ZELKMemberCommunityView progress", [&](Model& alive) {
        if (auto progress = alive.getLoadingProgress()) progress->setValue(percent);
    });
}

bool ZELKMemberCommunityView::progressStep(int percent) {
    // Stops the simulated progress once the load has failed or finished or the model is gone, so
    // the 100 set by settleStep or the 0 set by onLoadError is not overwritten.
    if (isLoadFailed() || loadFinished || model.expired()) return false;
    writeProgress(static_cast<unsigned char>(percent));
    return true;
}

void ZELKMemberCommunityView::onLoadDoneWebViewUI() {
    // The job holds the model strongly, taken when the load finished. It waits one kSettleStep,
    // settles, waits again, and then restores from the error page, each step only while the view
    // lives.
    settleWorker.restart([self = weakOwner<ZELKMemberCommunityView>(this), alive = model.lock()](
                             StepWorker::Steps& steps) {
        if (!alive) return;
        if (steps.wait(kSettleStep)) return;
        if (!stepWithOwner(self, [&](ZELKMemberCommunityView& view) { return view.settleStep(*alive); })) return;
        if (steps.wait(kSettleStep)) return;
        stepWithOwner(self, [](ZELKMemberCommunityView& view) {
            view.restoreFromErrorPage();
            return true;
        });
    });
}

bool ZELKMemberCommunityView::settleStep(Model& alive) {
    Guarded("ZELKMemberCommunityView settle", [&] {
        const bool back = isCanGoBack();
        // Back and forward each take the point colour when possible and the disabled icon colour
        // otherwise, and buttons b1 and b2 are disabled to match.
        callScript(iconFillScript("g1", back ? alive.pointColor : alive.disabledIconColor));
        callScript(disabledScript("b1", !back));
        const bool forward = isCanGoForward();
        callScript(iconFillScript("g2", forward ? alive.pointColor : alive.disabledIconColor));
        callScript(disabledScript("b2", !forward));
        // A failed load leaves loadFinished false and the bar as it is, so the 0 written by
        // onLoadError stays.
        if (!isLoadFailed()) {
            loadFinished = true;
            if (auto progress = alive.getLoadingProgress()) progress->setValue(100);
        }
        setElementProperty(make_javascriptXPathElement(kOverlayXPath), "hidden", "style.visibility");
    });
    // Always true, so the settle job goes on to the restore step.
    return true;
}

bool ZELKMemberCommunityView::onSchemeProcess(const std::string& url) {
    // App-scheme buttons are matched ignoring case; goback and goforward count as handled even
    // when there is nowhere to go.
    const SchemeMessage app(url, SchemeRule::appAnyCase());
    if (app.isButton("goback")) {
        if (isCanGoBack()) goBack();
        return true;
    }
    if (app.isButton("goforward")) {
        if (isCanGoForward()) goForward();
        return true;
    }
    if (app.isButton("reload")) {
        callScript(kRefreshScript);
        return true;
    }
    const SchemeMessage retry(url, SchemeRule{"zelkpromotion", LetterCase::Ignore, "retry", LetterCase::Ignore,
                                              LetterCase::Ignore});
    // Retry messages on the promotion scheme are reported as handled without any action here.
    if (retry.accepted()) return true;
    // Any other message goes to the model and counts as not handled when the model is gone.
    return LockOrFalse(model, "ZELKMemberCommunityView::onSchemeProcess",
                       [&](Model& alive) { return alive.onSchemeProcess(url); });
}

void ZELKMemberCommunityView::onLoadError(int errorCode) {
    // The bar drops to 0 on every failure, an aborted load included.
    if (hasModel()) writeProgress(0);
    // The bar is zeroed before the base class handles the error.
    PromotionFrameView::onLoadError(errorCode);
}

std::shared_ptr<ZELKPromotionErrorPageView> ZELKMemberCommunityView::makeErrorPage() {
    const TmpPageWriter writer(kFolder);
    std::string pointColor;
    // The template is rewritten only when the model was alive, so with no model the error page
    // uses the template unchanged.
    const bool alive = !model.expired();
    WithModel(model, kScreen, [&](Model& live) { pointColor = live.pointColor; });
    // The error page shows the same frame page with its close icon in the
    // point colour.
    if (alive)
        writer.write("custom_viewTmp.html", "custom_viewTmp.html",
                     {{"id=g4 fill=\"#61676D", "id=g4 fill=\"" + htmlEscape(pointColor)}});
    // The embed page is written under a temporary name with the language tag filled in.
    const std::string embed = TmpPageWriter::tmpName("zelk_error_embed.html");
    writer.write("zelk_error_embed.html", embed, {{"{%lang%}", makeShortLangTag()}});
    // The error page reuses the frame page, points its frame XPath at the embed page, and keeps
    // this screen's close XPath.
    return std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{kPage, embed, "//*[@id=\"iframe1\"]", kCloseXPath, ""}, delegateHandle(),
        clock());
}

void ZELKMemberCommunityView::onClose() {
    // Closing is reported to the model only while the model lives.
    WithModel(model, "ZELKMemberCommunityView::onClose", [](Model& alive) { alive.onUserClose(); });
}

}  // namespace ZELK::UI
