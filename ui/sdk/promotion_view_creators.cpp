// UIFactory's creators of the promotion screens.

#include "ui/sdk/fullscreen_banner_view.h"
#include "ui/view_ref.h"

namespace ZELK::UI {

std::shared_ptr<ZELKViewRef> UIFactory::createFullscreenBannerView(std::weak_ptr<IZELKFullScreenModel> model) {
    return makeViewRef(std::make_shared<ZELKFullScreenBannerView>(std::move(model)));
}

std::shared_ptr<ZELKViewRef> UIFactory::createFullscreenCustomView(std::weak_ptr<IZELKFullScreenModel> model) {
    return makeViewRef(std::make_shared<ZELKFullScreenCutomView>(std::move(model)));
}

}  // namespace ZELK::UI
