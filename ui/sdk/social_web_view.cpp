/*
 * The social screen is made through create, which passes the new view to following. If the model
 * is alive, it starts from an empty cookie store. At each load start it subscribes to the model's
 * picture. Each notified picture goes to sendPictureToPage. That method finds the origin of the
 * model's current request and the top document's URL, passes to PagePicture::scriptFor whether the
 * two match, and calls the script it returns. The framework's close button reaches the model as
 * onUserClose.
 */
#include "ui/sdk/social_web_view.h"

#include "protocol/http_request.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/member_page_support.h"
#include "ui/sdk/owner_guard.h"

namespace ZELK::UI {

std::shared_ptr<ZELKMemberSocialWebView> ZELKMemberSocialWebView::create(
    std::weak_ptr<IZELKMemberSocialWebViewRequestModel> model) {
    return following(new ZELKMemberSocialWebView(std::move(model)));
}

ZELKMemberSocialWebView::ZELKMemberSocialWebView(std::weak_ptr<IZELKMemberSocialWebViewRequestModel> socialModel)
    : ZELKWebViewRequestUIView(socialModel), model(std::move(socialModel)) {
    startFromEmptyCookieStore(*this, !model.expired(), true);
}

// The reset runs in the destructor body, so the picture subscription is dropped before the members
// and the base are destroyed.
ZELKMemberSocialWebView::~ZELKMemberSocialWebView() { pictureSubscriber.reset(); }

void ZELKMemberSocialWebView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKMemberSocialWebView::onLoadStartWebViewUI", [&](IZELKMemberSocialWebViewRequestModel& alive) {
        // Assigned anew at each load start, which drops the previous subscription. The callback
        // reaches the view only through weakOwner.
        pictureSubscriber = Core::ChangeVariableSubscriber<std::shared_ptr<Core::ZELKImage>>::create(
            alive.getPicture(),
            weakSubscription<std::shared_ptr<Core::ZELKImage>>(
                weakOwner<ZELKMemberSocialWebView>(this), "ZELKMemberSocialWebView picture",
                [](ZELKMemberSocialWebView& view, const std::shared_ptr<Core::ZELKImage>& picture) {
                    view.sendPictureToPage(picture);
                }));
    });
}

void ZELKMemberSocialWebView::sendPictureToPage(const std::shared_ptr<Core::ZELKImage>& picture) {
    // A null picture is ignored.
    if (!picture) return;
    std::string requestOrigin;
    // requestOrigin stays empty when the model is gone or its request holds no value.
    WithModel(model, "ZELKMemberSocialWebView picture", [&](IZELKMemberSocialWebViewRequestModel& alive) {
        auto request = alive.getRequest();
        if (request && request->getValue()) requestOrigin = PagePicture::originOf(request->getValue()->getURL().toString());
    });
    std::string topUrl;
    // topUrl stays empty when the web view is gone.
    if (auto webView = getWebView().lock()) topUrl = webView->topDocumentUrl();
    // No script is called when scriptFor gives none.
    if (auto script = PagePicture::scriptFor(picture, PagePicture::topHasOrigin(topUrl, requestOrigin),
                                             "ZELKMemberSocialWebView"))
        callScript(*script);
}

void ZELKMemberSocialWebView::onNativeClose() {
    WithModel(model, "ZELKMemberSocialWebView::onNativeClose",
              [](IZELKMemberSocialWebViewRequestModel& alive) { alive.onUserClose(); });
}

}  // namespace ZELK::UI
