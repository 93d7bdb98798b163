// UIFactory's creators of the promotion screens.

#include "ui/sdk/fullscreen_banner_view.h"
#include "ui/sdk/news_frame_view.h"
#include "ui/sdk/news_view.h"
#include "ui/view_ref.h"

namespace ZELK::UI {

std::shared_ptr<ZELKViewRef> UIFactory::createFullscreenBannerView(std::weak_ptr<IZELKFullScreenModel> model) {
    return makeViewRef(std::make_shared<ZELKFullScreenBannerView>(std::move(model)));
}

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

}  // namespace ZELK::UI
