/*
 * Full-screen promotion frames. ZELKFullScreenModel is the base model callers derive from, and
 * ZELKFullScreenFrameView shows a page whose iframe follows the model's frame address. The
 * constructor reads the model's frame requests once for PromotionFrameView. Each load start
 * subscribes to the address and binds the close button to the model's close command, and each
 * completed load may tell the model and then restarts the recovery wait. makeErrorPage writes a
 * language-filled embed to a temporary file and builds the page shown after a network error. The
 * banner and custom view differ in their Options, and the custom view also builds a language
 * header.
 */
#include "ui/sdk/fullscreen_banner_view.h"

#include "ui/javascript_command.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/own_command.h"
#include "ui/sdk/tmp_page_writer.h"

namespace ZELK::UI {
namespace {

// Yields an empty list when the model is gone, since the lambda that fills the list then does not
// run.
std::vector<std::shared_ptr<Core::IHTTPRequest>> requestsOf(const std::weak_ptr<IZELKFullScreenModel>& model) {
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requests;
    WithModel(model, "ZELKFullScreenFrameView", [&](IZELKFullScreenModel& alive) { requests = alive.getRequestList(); });
    return requests;
}

}  // namespace

// The command is bound to this object's own member functions; the frame address starts as an empty
// string.
ZELKFullScreenModel::ZELKFullScreenModel()
    : closeCommand(
          makeOwnCommand(this, &ZELKFullScreenModel::onCloseButton, &ZELKFullScreenModel::canExcuteCloseButton)),
      frameUrl(std::make_shared<Core::ObservableVariable<std::string>>("")) {}

// Delegates to the default constructor first, so the copy owns a command bound to itself before
// the other fields are assigned.
ZELKFullScreenModel::ZELKFullScreenModel(const ZELKFullScreenModel& other) : ZELKFullScreenModel() { *this = other; }

// closeCommand is left alone, because the source's command runs the source's operation. The
// address pointer is shared, so setting it on either object notifies screens following the other.
ZELKFullScreenModel& ZELKFullScreenModel::operator=(const ZELKFullScreenModel& other) {
    frameUrl = other.frameUrl;
    requestList = other.requestList;
    return *this;
}

// Every page message is left unhandled unless a derived model overrides this.
bool ZELKFullScreenModel::onSchemeProcess(const std::string&) { return false; }

// The PromotionFrameView base is built before `model` is set, which is why requestsOf reads the
// parameter. closeCommand_ reads the `model` member, so it must stay declared after `model`.
ZELKFullScreenFrameView::ZELKFullScreenFrameView(std::weak_ptr<IZELKFullScreenModel> frameModel, Options options)
    : PromotionFrameView(options.page, requestsOf(frameModel)),
      model(std::move(frameModel)),
      options_(options),
      closeCommand_(makeModelCommand(model, &IZELKFullScreenModel::getCloseCommand, "ZELKFullScreenFrameView close")) {}

ZELKFullScreenBannerView::ZELKFullScreenBannerView(std::weak_ptr<IZELKFullScreenModel> bannerModel)
    : ZELKFullScreenFrameView(std::move(bannerModel),
                              Options{kPage, "promotion_banner/html", makeShortLangTag, kCloseXPath, true}) {}

ZELKFullScreenCutomView::ZELKFullScreenCutomView(std::weak_ptr<IZELKFullScreenModel> customModel)
    : ZELKFullScreenFrameView(std::move(customModel), Options{kPage, "promotion_customview/html", makeLocaleLangTag,
                                                              "/html/body/div/div/div/button[1]", false}) {
    makeHeaderByLanguage();
}

// The recovery wait is stopped while this object's members still exist, and then the frame
// subscription is dropped before the rest of the object goes.
ZELKFullScreenFrameView::~ZELKFullScreenFrameView() {
    stopRecoveryWait();
    frameSubscriber.reset();
}

// Each load start replaces frameSubscriber and so drops the previous subscription. The subscriber
// does not run on creation, so the current address is set directly below.
void ZELKFullScreenFrameView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKFullScreenFrameView::onLoadStartWebViewUI", [&](IZELKFullScreenModel& alive) {
        auto frameUrl = alive.getFrameUrl();
        std::weak_ptr<ZELKWebViewUI> self = weak_from_this();
        frameSubscriber = Core::ChangeVariableSubscriber<std::string>::create(
            frameUrl, weakSubscription<std::string>(self, "ZELKFullScreenFrameView frame",
                                                    [](ZELKWebViewUI& view, const std::string& url) {
                                                        view.setElementProperty(
                                                            make_javascriptXPathElement(kFrameXPath), url, "src");
                                                    }));
        if (frameUrl) setElementProperty(make_javascriptXPathElement(kFrameXPath), frameUrl->getValue(), "src");
        // Connects the page's close button to closeCommand_, which reaches the model's close
        // command through the weak model.
        bindCommand(closeCommand_, make_javascriptXPathElement(kCloseXPath), {});
    });
}

void ZELKFullScreenFrameView::onLoadDoneWebViewUI() {
    // Only the banner sets notifiesLoaded; the custom view's model never receives onPageLoaded.
    if (options_.notifiesLoaded)
        WithModel(model, "ZELKFullScreenFrameView::onLoadDoneWebViewUI",
                  [](IZELKFullScreenModel& alive) { alive.onPageLoaded(); });
    // Runs after every completed load, whether or not the model is alive.
    restartRecoveryWait();
}

bool ZELKFullScreenFrameView::onSchemeProcess(const std::string& url) {
    // Returns the model's answer; with the model gone the message counts as unhandled.
    return LockOrFalse(model, "ZELKFullScreenFrameView::onSchemeProcess",
                       [&](IZELKFullScreenModel& alive) { return alive.onSchemeProcess(url); });
}

std::shared_ptr<ZELKPromotionErrorPageView> ZELKFullScreenFrameView::makeErrorPage() {
    // The embed is written from the Options' embed folder with {%lang%} replaced by the Options'
    // tag function: short for the banner, locale for the custom view.
    const std::string embed = TmpPageWriter::tmpName("zelk_error_embed.html");
    TmpPageWriter(options_.embedFolder).write("zelk_error_embed.html", embed, {{"{%lang%}", options_.langTag()}});
    // The error page reuses this screen's page and frame XPath, but takes the close button's XPath
    // as the error page names it.
    return std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{options_.page, embed, kFrameXPath, options_.errorCloseXPath, ""},
        delegateHandle(), clock());
}

void ZELKFullScreenFrameView::onClose() {
    // The command runs only when it reports it can; with the base model's defaults that is always,
    // and the run calls onCloseButton.
    WithModel(model, "ZELKFullScreenFrameView::onClose", [](IZELKFullScreenModel& alive) {
        if (alive.getCloseCommand().canExcute()) alive.getCloseCommand().excute();
    });
}

}  // namespace ZELK::UI
