#pragma once

// The device sign-in of the Google identity provider on a handheld: the page
// shows the user code, the address where it is entered and the time left,
// follows the model's observables, shows an error state on any change of the
// error text, and its buttons "signin" and "close" run the model's commands.
//
// Threads: page messages and load completion arrive on the engine thread;
// the subscriptions run on the thread that sets a variable and only queue a
// script (in the order issued) on the view's command worker. The subscribers
// are replaced at each load and released with the view, under one mutex.

#include "ui/observable.h"
#include "ui/web_view_ui.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace ZELK::UI {

// Filled by the SDK's caller; every member is expected to be set (a missing
// variable is shown as empty or zero and never followed).
struct ZELKProviderGoogleDeviceFlowViewModel {
    std::shared_ptr<Core::ObservableVariable<std::string>> userCode;
    std::shared_ptr<Core::ObservableVariable<std::string>> verificationUrl;
    std::shared_ptr<Core::ObservableVariable<std::chrono::seconds>> remainTime;
    std::shared_ptr<Core::ObservableVariable<std::string>> errorMessage;
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<ICommand> signInCommand;
};

class ZELKProviderGoogleDeviceFlowView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "provider_device_flow/html/steamdeck_login";

    explicit ZELKProviderGoogleDeviceFlowView(std::weak_ptr<ZELKProviderGoogleDeviceFlowViewModel> model);
    ~ZELKProviderGoogleDeviceFlowView() override;

    // The page's scripts, each text escaped for its double-quoted literal.
    static std::string initUIScript(const std::string& userCode, const std::string& url, std::chrono::seconds left);
    static std::string updateUserCodeScript(const std::string& userCode);
    static std::string updateUrlScript(const std::string& url);
    static std::string updateTimeScript(std::chrono::seconds left);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    void subscribe(ZELKProviderGoogleDeviceFlowViewModel& model);

    std::weak_ptr<ZELKProviderGoogleDeviceFlowViewModel> model;

    std::mutex subscribersMutex;  // guards the four subscribers
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> userCodeSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> urlSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::chrono::seconds>> timeSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> errorSubscriber;
};

}  // namespace ZELK::UI
