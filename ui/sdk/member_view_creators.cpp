// UIFactory's creators of the member screens.

#include "ui/sdk/community_view.h"
#include "ui/sdk/lounge_sign_in_view.h"
#include "ui/sdk/social_web_view.h"
#include "ui/view_ref.h"

namespace ZELK::UI {

// The model comes in as a weak reference and is moved on unchanged, so the factory keeps no hold
// on it. makeViewRef wraps each new screen for the caller.
std::shared_ptr<ZELKViewRef> UIFactory::createZELKLoungeShowSignInWebView(
    std::weak_ptr<IZELKLoungeShowSignInModel> model) {
    return makeViewRef(std::make_shared<ZELKLoungeShowSignInView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createZELKLoungeSignInFinishWebView(
    std::weak_ptr<IZELKLoungeSignInFinishModel> model) {
    // The finish and social screens are built through their classes' create functions. The Lounge
    // show-sign-in and community screens are built with make_shared.
    return makeViewRef(ZELKLoungeSignInFinishView::create(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createMemberSocialWebView(
    std::weak_ptr<IZELKMemberSocialWebViewRequestModel> model) {
    return makeViewRef(ZELKMemberSocialWebView::create(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createMemberCommunityWebView(
    std::weak_ptr<IZELKMemberCommunityWebViewRequestModel> model) {
    return makeViewRef(std::make_shared<ZELKMemberCommunityView>(std::move(model)));
}

}  // namespace ZELK::UI
