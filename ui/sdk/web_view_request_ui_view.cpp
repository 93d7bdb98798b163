/*
 * Shows a page taken from a model's observable request and hands each navigation to the model. The
 * constructor reads the current request once and loads it. create wraps the screen through
 * following, which calls followRequest to subscribe with a weak owner. onSchemeProcess asks the
 * model only while the model can still be reached.
 */
#include "ui/sdk/web_view_request_ui_view.h"

#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/owner_guard.h"

namespace ZELK::UI {
namespace {

std::shared_ptr<Core::IHTTPRequest> currentRequest(const std::weak_ptr<IZELKWebViewRequestUIModel>& model) {
    std::shared_ptr<Core::IHTTPRequest> request;
    // The request stays null when the model cannot be reached or has no request variable; the base
    // web view then starts with a null request.
    WithModel(model, "ZELKWebViewRequestUIView", [&](IZELKWebViewRequestUIModel& alive) {
        if (auto variable = alive.getRequest()) request = variable->getValue();
    });
    return request;
}

}  // namespace

std::shared_ptr<ZELKWebViewRequestUIView> ZELKWebViewRequestUIView::create(
    std::weak_ptr<IZELKWebViewRequestUIModel> model) {
    return following(new ZELKWebViewRequestUIView(std::move(model)));
}

// Delegating means the request is read only once, so the pointer the base loads is the same one
// kept in constructedWith_.
ZELKWebViewRequestUIView::ZELKWebViewRequestUIView(std::weak_ptr<IZELKWebViewRequestUIModel> requestModel)
    : ZELKWebViewRequestUIView(requestModel, currentRequest(requestModel)) {}

ZELKWebViewRequestUIView::ZELKWebViewRequestUIView(std::weak_ptr<IZELKWebViewRequestUIModel> requestModel,
                                                   std::shared_ptr<Core::IHTTPRequest> firstRequest)
    : ZELKWebViewUI(firstRequest), model(std::move(requestModel)), constructedWith_(std::move(firstRequest)) {
    WithModel(model, "ZELKWebViewRequestUIView", [&](IZELKWebViewRequestUIModel& alive) {
        if (alive.getShowTarget() == 1) setShowTarget(IZELKView::ShowTarget::Window);
    });
}

void ZELKWebViewRequestUIView::followRequest() {
    WithModel(model, "ZELKWebViewRequestUIView", [&](IZELKWebViewRequestUIModel& alive) {
        auto variable = alive.getRequest();
        requestSubscriber = Core::ChangeVariableSubscriber<std::shared_ptr<Core::IHTTPRequest>>::create(
            variable, weakSubscription<std::shared_ptr<Core::IHTTPRequest>>(
                          weakOwner<ZELKWebViewRequestUIView>(this), "ZELKWebViewRequestUIView request",
                          [](ZELKWebViewRequestUIView& view, const std::shared_ptr<Core::IHTTPRequest>& request) {
                              view.loadRequest(request);
                          }));
        // Compared with the request the constructor used: if the model set another one in between,
        // update loads it now; if it is unchanged, it is not loaded a second time.
        if (variable && variable->getValue() != constructedWith_) requestSubscriber->update();
    });
}

bool ZELKWebViewRequestUIView::onSchemeProcess(const std::string& url) {
    return LockOrFalse(model, "ZELKWebViewRequestUIView::onSchemeProcess",
                       [&](IZELKWebViewRequestUIModel& alive) { return alive.onSchemeProcess(url); });
}

}  // namespace ZELK::UI
