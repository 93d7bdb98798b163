// UIFactory's creators of the promotion screens.

#include "ui/sdk/au_agreement_view.h"
#include "ui/sdk/banner_view.h"
#include "ui/sdk/custom_view.h"
#include "ui/sdk/fullscreen_banner_view.h"
#include "ui/sdk/news_frame_view.h"
#include "ui/sdk/news_view.h"
#include "ui/view_ref.h"

namespace ZELK::UI {

// Builds each promotion screen for UIFactory: every creator makes a new screen of its kind around
// the model it is given and returns it wrapped by makeViewRef. The model arrives and stays a weak
// pointer that is moved into the screen, so a creator never extends the model's life. The creators
// share no state and may be called in any order.
std::shared_ptr<ZELKViewRef> UIFactory::createFullscreenBannerView(std::weak_ptr<IZELKFullScreenModel> model) {
    return makeViewRef(std::make_shared<ZELKFullScreenBannerView>(std::move(model)));
}

// Builds ZELKFullScreenCutomView from the same full-screen model type as the banner above, so one
// model type can feed either screen.
std::shared_ptr<ZELKViewRef> UIFactory::createFullscreenCustomView(std::weak_ptr<IZELKFullScreenModel> model) {
    return makeViewRef(std::make_shared<ZELKFullScreenCutomView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createNewsView(std::weak_ptr<IZELKNewsModel> model) {
    return makeViewRef(std::make_shared<ZELKNewsView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createNewsFrameView(std::weak_ptr<IZELKNewsFrameModel> model) {
    return makeViewRef(std::make_shared<ZELKNewsFrameView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createNewsFullscreenView(std::weak_ptr<IZELKNewsFullscreenModel> model) {
    return makeViewRef(std::make_shared<ZELKNewsFullscreenView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createBannerView(std::weak_ptr<IZELKBannerModel> model) {
    return makeViewRef(std::make_shared<ZELKBannerView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createZELKAUAgreementWebView(std::weak_ptr<IZELKAUAgreementModel> model) {
    return makeViewRef(std::make_shared<ZELKAUAgreementView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createCustomView(std::weak_ptr<IZELKCustomViewModel> model) {
    return makeViewRef(std::make_shared<ZELKCustomView>(std::move(model)));
}

}  // namespace ZELK::UI
