/*
 * Builds the sign-in page's scripts and links the view to its model. When the page finishes
 * loading, the view sends the model's current user code, address and seconds left in one initUI
 * call. It then subscribes to the four observables, so later changes become update scripts. Page
 * messages are checked against a rule that sets only the scheme, and become the model's sign-in or
 * close command. The subscribers are swapped in under the mutex and dropped under it in the
 * destructor.
 */
#include "ui/sdk/device_flow_login_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/scheme_message.h"
#include "ui/view_ref.h"

namespace ZELK::UI {
namespace {

using Model = ZELKProviderGoogleDeviceFlowViewModel;
using View = ZELKProviderGoogleDeviceFlowView;

// "zelksdk" byte for byte; the host is not read; buttons byte for byte.
SchemeRule deviceFlowRule() {
    SchemeRule rule;
    rule.scheme = "zelksdk";
    return rule;
}

}  // namespace

std::string View::initUIScript(const std::string& userCode, const std::string& url, std::chrono::seconds left) {
    // The seconds count is widened to long long for JsCall's integer argument, so 90 seconds left
    // goes to the page as the number 90 after the two quoted texts.
    return JsCall("initUI").quoted(userCode).quoted(url).integer(static_cast<long long>(left.count())).str();
}

std::string View::updateUserCodeScript(const std::string& userCode) {
    return JsCall("updateUserCode").quoted(userCode).str();
}

std::string View::updateUrlScript(const std::string& url) { return JsCall("updateUrl").quoted(url).str(); }

std::string View::updateTimeScript(std::chrono::seconds left) {
    return JsCall("updateTime").integer(static_cast<long long>(left.count())).str();
}

View::ZELKProviderGoogleDeviceFlowView(std::weak_ptr<Model> flowModel)
    : ZELKWebViewUI(getLocalizedHTMLPath(kPage)), model(std::move(flowModel)) {}

View::~ZELKProviderGoogleDeviceFlowView() {
    std::lock_guard<std::mutex> lock(subscribersMutex);
    userCodeSubscriber.reset();
    urlSubscriber.reset();
    timeSubscriber.reset();
    errorSubscriber.reset();
}

void View::subscribe(Model& alive) {
    // The callbacks capture only this weak handle, never the view itself, so a change notified
    // after the view is gone does not reach it.
    const std::weak_ptr<View> self = weakOwner<View>(this);
    auto userCode = Core::ChangeVariableSubscriber<std::string>::create(
        alive.userCode, weakSubscription<std::string>(self, "device flow user code", [](View& view, const std::string& code) {
            view.callScript(updateUserCodeScript(code));
        }));
    auto url = Core::ChangeVariableSubscriber<std::string>::create(
        alive.verificationUrl, weakSubscription<std::string>(self, "device flow address", [](View& view, const std::string& text) {
            view.callScript(updateUrlScript(text));
        }));
    auto time = Core::ChangeVariableSubscriber<std::chrono::seconds>::create(
        alive.remainTime,
        weakSubscription<std::chrono::seconds>(self, "device flow time", [](View& view, const std::chrono::seconds& left) {
            view.callScript(updateTimeScript(left));
        }));
    // The error text itself never reaches the page.
    auto error = Core::ChangeVariableSubscriber<std::string>::create(
        alive.errorMessage, weakSubscription<std::string>(self, "device flow error", [](View& view, const std::string&) {
            view.callScript("showError();");
        }));
    // All four subscribers are created outside the lock and only swapped in under it. Assigning
    // releases the set from an earlier load, so reloading the page leaves one subscription per
    // variable.
    std::lock_guard<std::mutex> lock(subscribersMutex);
    userCodeSubscriber = std::move(userCode);
    urlSubscriber = std::move(url);
    timeSubscriber = std::move(time);
    errorSubscriber = std::move(error);
}

void View::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKProviderGoogleDeviceFlowView::onLoadDoneWebViewUI", [&](Model& alive) {
        // Current values go out before subscribing, so the page starts filled even if no variable
        // ever changes afterwards.
        callScript(initUIScript(Core::currentValueOf(alive.userCode), Core::currentValueOf(alive.verificationUrl), Core::currentValueOf(alive.remainTime)));
        subscribe(alive);
    });
}

bool View::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, deviceFlowRule());
    if (!message.accepted()) return false;
    // With the model gone the answer is false and is logged as not handled. Any accepted message
    // with a live model answers true, even a button that is neither signin nor close.
    const bool handled = LockOrFalse(model, "ZELKProviderGoogleDeviceFlowView::onSchemeProcess", [&](Model& alive) {
        if (message.isButton("signin")) executeCommand(alive.signInCommand, ExecuteNow);
        else if (message.isButton("close")) executeCommand(alive.closeCommand, ExecuteNow);
        return true;
    });
    logSchemeMessage("ZELKProviderGoogleDeviceFlowView", message, handled ? "handled" : "not handled");
    return handled;
}

std::shared_ptr<ZELKViewRef> UIFactory::createZELKProviderGoogleDeviceFlowView(std::weak_ptr<Model> model) {
    // The model stays weakly held, so the caller must keep it alive for as long as the view should
    // act on it.
    return makeViewRef(std::make_shared<View>(std::move(model)));
}

}  // namespace ZELK::UI
