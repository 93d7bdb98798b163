#include "ui/sdk/fullscreen_banner_view.h"

#include "ui/javascript_command.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/tmp_page_writer.h"

namespace ZELK::UI {
namespace {

std::vector<std::shared_ptr<Core::IHTTPRequest>> requestsOf(const std::weak_ptr<IZELKFullScreenModel>& model) {
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requests;
    WithModel(model, "ZELKFullScreenBannerView", [&](IZELKFullScreenModel& alive) { requests = alive.getRequestList(); });
    return requests;
}

}  // namespace

bool ZELKFullScreenModel::onSchemeProcess(const std::string&) { return false; }

ZELKFullScreenBannerView::ZELKFullScreenBannerView(std::weak_ptr<IZELKFullScreenModel> bannerModel)
    : PromotionFrameView(kPage, requestsOf(bannerModel)), model(std::move(bannerModel)) {}

ZELKFullScreenBannerView::~ZELKFullScreenBannerView() {
    stopRecoveryWait();
    frameSubscriber.reset();
}

void ZELKFullScreenBannerView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKFullScreenBannerView::onLoadStartWebViewUI", [&](IZELKFullScreenModel& alive) {
        ICommand& closeCommand = alive.getCloseCommand();
        auto frameUrl = alive.getFrameUrl();
        std::weak_ptr<ZELKWebViewUI> self = weak_from_this();
        frameSubscriber = Core::ChangeVariableSubscriber<std::string>::create(
            frameUrl, weakSubscription<std::string>(self, "ZELKFullScreenBannerView frame",
                                                    [](ZELKWebViewUI& view, const std::string& url) {
                                                        view.setElementProperty(
                                                            make_javascriptXPathElement(kFrameXPath), url, "src");
                                                    }));
        if (frameUrl) setElementProperty(make_javascriptXPathElement(kFrameXPath), frameUrl->getValue(), "src");
        bindCommandWithXPath(&closeCommand, kCloseXPath, {});
    });
}

void ZELKFullScreenBannerView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKFullScreenBannerView::onLoadDoneWebViewUI",
              [](IZELKFullScreenModel& alive) { alive.onPageLoaded(); });
    restartRecoveryWait();
}

bool ZELKFullScreenBannerView::onSchemeProcess(const std::string& url) {
    return LockOrFalse(model, "ZELKFullScreenBannerView::onSchemeProcess",
                       [&](IZELKFullScreenModel& alive) { return alive.onSchemeProcess(url); });
}

std::shared_ptr<ZELKPromotionErrorPageView> ZELKFullScreenBannerView::makeErrorPage() {
    const std::string embed = TmpPageWriter::tmpName("zelk_error_embed.html");
    TmpPageWriter("promotion_banner/html").write("zelk_error_embed.html", embed, {{"{%lang%}", makeShortLangTag()}});
    return std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{kPage, embed, kFrameXPath, kCloseXPath, ""}, delegateHandle(), clock());
}

void ZELKFullScreenBannerView::onClose() {
    WithModel(model, "ZELKFullScreenBannerView::onClose", [](IZELKFullScreenModel& alive) {
        if (alive.getCloseCommand().canExcute()) alive.getCloseCommand().excute();
    });
}

}  // namespace ZELK::UI
