/*
 * Shows the account's registered devices and links the list page to its model. On each load the
 * view clears the update flag, sends the list and subscribes to the flag. It then tells the model
 * the page is loaded, subscribes to the three error texts and sends the device limit. The flag
 * turning true later resends the list and clears it again. A changed error text hides all pop-ups
 * and opens the matching error pop-up. Button messages go through the shared device-page table.
 */
#include "ui/sdk/device_list_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/device_page_support.h"
#include "ui/sdk/device_popup_views.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/owner_guard.h"

namespace ZELK::UI {

namespace {

using Model = IZELKDeviceManagementServiceDeviceListModel;
using View = ZELKDeviceManagementServiceDeviceListView;

// A double-quoted literal of `text`, escaped as JsCall escapes it.
std::string literal(const std::string& text) {
    const std::string call = JsCall("").quoted(text).str("");
    return call.substr(1);  // without the call's "("
}

// Runs a command fetched from the model: once for canExcute, once more for
// excute. True when it ran.
bool runIfAllowed(Model& model, ICommand& (Model::*getter)()) {
    // A command that may not run answers false to the page, unlike DevicePage::command, which
    // answers true either way.
    if (!(model.*getter)().canExcute()) return false;
    (model.*getter)().excute();
    return true;
}

}  // namespace

ZELKDeviceManagementServiceDeviceListView::ZELKDeviceManagementServiceDeviceListView(
    std::weak_ptr<IZELKDeviceManagementServiceDeviceListModel> model)
    : ZELKWebViewUI(getLocalizedHTMLPath("device_management/html/device_info")), model(std::move(model)) {}

ZELKDeviceManagementServiceDeviceListView::~ZELKDeviceManagementServiceDeviceListView() {
    // Detach before the members the callbacks would read go.
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    listUpdatedSubscription.reset();
    nameChangeErrorSubscription.reset();
    removeErrorSubscription.reset();
    errorSubscription.reset();
}

void ZELKDeviceManagementServiceDeviceListView::sendDeviceList(
    const std::vector<ZELKDeviceManagementDeviceModelObject>& devices) {
    std::string joined;
    for (const ZELKDeviceManagementDeviceModelObject& device : devices) {
        // Commas go only between objects: two devices give [{…},{…}] and none gives
        // setDeviceList([]);.
        if (!joined.empty()) joined += ",";
        // The name and the formatted date pass through literal(), so quotes inside them stay
        // within the string. The current-device flag is spliced as a bare true or false.
        joined += "{name:" + literal(device.name) + ",reg_date:" + literal(formatRegistrationDate(device.regDate)) +
                  ",is_current_device:" + (device.isCurrentDevice ? "true" : "false") + "}";
    }
    callScript("setDeviceList([" + joined + "]);");
}

void ZELKDeviceManagementServiceDeviceListView::onLoadDoneWebViewUI() {
    WithModel(model, "device list load", [&](Model& alive) {
        // The flag is cleared before the list is read, so a later true stands for a newer list.
        if (auto updated = alive.getDeviceListUpdated()) updated->setValue(false);
        sendDeviceList(alive.getDeviceList());

        // Notices hold the view and the model weakly: one after either is
        // gone does nothing.
        auto listUpdated = Core::ChangeVariableSubscriber<bool>::create(
            alive.getDeviceListUpdated(),
            weakSubscription<bool>(weakOwner<View>(this), "device list update", [](View& view, const bool& updated) {
                // The false this callback writes back also notifies and stops here, so a resend
                // does not trigger another.
                if (!updated) return;
                // The model is fetched again through the view's weak handle instead of being
                // captured, so a notice after the model is gone does nothing.
                WithModel(view.model, "device list update", [&](Model& current) {
                    view.callScript("hideAllPopup();");
                    view.sendDeviceList(current.getDeviceList());
                    if (auto updated = current.getDeviceListUpdated()) updated->setValue(false);
                });
            }));
        {
            // Under the lock the update subscription is replaced and the previous load's error
            // subscriptions are dropped. No error notice from an older load reaches the page until
            // subscribeErrors installs new ones.
            std::lock_guard<std::mutex> lock(subscriptionsMutex_);
            listUpdatedSubscription = std::move(listUpdated);
            nameChangeErrorSubscription.reset();
            removeErrorSubscription.reset();
            errorSubscription.reset();
        }
        // Error texts set while the model hears of the load do not reach the
        // page: the error subscriptions are made after it.
        alive.onPageLoaded();
        subscribeErrors(alive);
        // The device limit is sent last, once the error subscriptions are in place.
        callScript(JsCall("setMaxDeviceCount").integer(alive.getMaxDeviceCount()).str());
    });
}

void ZELKDeviceManagementServiceDeviceListView::subscribeErrors(Model& alive) {
    // Each error variable gets the same callback shape and differs only in the page function. A
    // new rename error text runs hideAllPopup(); and then setEnableDeviceNameChangeErrorPopup with
    // true and the quoted text.
    auto popup = [this](const char* function) {
        return weakSubscription<std::string>(weakOwner<View>(this), "device list error",
                                             [function](View& view, const std::string& text) {
                                                 view.callScript("hideAllPopup();");
                                                 view.callScript(JsCall(function).boolean(true).quoted(text).str());
                                             });
    };
    auto nameChange = Core::ChangeVariableSubscriber<std::string>::create(
        alive.getDeviceNameChangeErrorMessage(), popup("setEnableDeviceNameChangeErrorPopup"));
    auto remove = Core::ChangeVariableSubscriber<std::string>::create(alive.getDeviceRemoveErrorMessage(),
                                                                      popup("setEnableDeviceRemoveErrorPopup"));
    auto error = Core::ChangeVariableSubscriber<std::string>::create(alive.getErrorMessage(),
                                                                     popup("setErrorMessagePopup"));
    // As in the load hook, the subscribers are created outside the lock and only the swap happens
    // inside it.
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    nameChangeErrorSubscription = std::move(nameChange);
    removeErrorSubscription = std::move(remove);
    errorSubscription = std::move(error);
}

bool ZELKDeviceManagementServiceDeviceListView::onSchemeProcess(const std::string& url) {
    using Message = SchemeMessage;
    return DevicePage::answerButton<Model>(
        "device list", url, model,
        {
            {"service_withdraw",
             [](Model& alive, const Message&) { return runIfAllowed(alive, &Model::getServiceWithdrawCommand); }},
            {"change_certification",
             [](Model& alive, const Message&) { return runIfAllowed(alive, &Model::getChangeCertificationCommand); }},
            DevicePage::command("close", &Model::getCloseButtonCommand),
            {"delete_device",
             [](Model& alive, const Message& message) {
                 // A missing or non-numeric index reaches the model as 0. The model is given the
                 // index unchecked, and its interface allows it to be out of range.
                 alive.onDeleteDevice(DevicePage::parseInteger(message.value("index")));
                 return true;
             }},
            {"change_device_name",
             [](Model& alive, const Message& message) {
                 // Only the name is URL-decoded; the index is parsed as in the delete case. Both
                 // rows answer true whatever the model does.
                 alive.onChangeDeviceName(DevicePage::parseInteger(message.value("index")),
                                          Core::urlDecode(message.value("name")));
                 return true;
             }},
        });
}

}  // namespace ZELK::UI
