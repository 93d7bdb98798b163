#include "ui/sdk/web_view_request_ui_view.h"

#include "ui/sdk/lock_or_false.h"

namespace ZELK::UI {
namespace {

std::shared_ptr<Core::IHTTPRequest> currentRequest(const std::weak_ptr<IZELKWebViewRequestUIModel>& model) {
    std::shared_ptr<Core::IHTTPRequest> request;
    WithModel(model, "ZELKWebViewRequestUIView", [&](IZELKWebViewRequestUIModel& alive) {
        if (auto variable = alive.getRequest()) request = variable->getValue();
    });
    return request;
}

}  // namespace

ZELKWebViewRequestUIView::ZELKWebViewRequestUIView(std::weak_ptr<IZELKWebViewRequestUIModel> requestModel)
    : ZELKWebViewUI(currentRequest(requestModel)), model(std::move(requestModel)) {
    WithModel(model, "ZELKWebViewRequestUIView", [&](IZELKWebViewRequestUIModel& alive) {
        if (alive.getShowTarget() == 1) setShowTarget(IZELKView::ShowTarget::Window);
        requestSubscriber = Core::ChangeVariableSubscriber<std::shared_ptr<Core::IHTTPRequest>>::create(
            alive.getRequest(),
            guard_.subscription<std::shared_ptr<Core::IHTTPRequest>>(
                "ZELKWebViewRequestUIView request",
                [](ZELKWebViewRequestUIView& view, const std::shared_ptr<Core::IHTTPRequest>& request) {
                    view.loadRequest(request);
                }));
    });
}

ZELKWebViewRequestUIView::~ZELKWebViewRequestUIView() {
    guard_.revoke();
    requestSubscriber.reset();
}

bool ZELKWebViewRequestUIView::onSchemeProcess(const std::string& url) {
    return LockOrFalse(model, "ZELKWebViewRequestUIView::onSchemeProcess",
                       [&](IZELKWebViewRequestUIModel& alive) { return alive.onSchemeProcess(url); });
}

}  // namespace ZELK::UI
