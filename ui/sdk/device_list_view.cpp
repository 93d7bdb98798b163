#include "ui/sdk/device_list_view.h"

#include "ui/localized_page.h"
#include "ui/sdk/device_page_support.h"
#include "ui/sdk/device_popup_views.h"

namespace ZELK::UI {

using DevicePage::quoted;

namespace {

using Model = IZELKDeviceManagementServiceDeviceListModel;

// Runs a command fetched from the model: once for canExcute, once more for
// excute. True when it ran.
bool runIfAllowed(Model& model, ICommand& (Model::*getter)()) {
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
        if (!joined.empty()) joined += ",";
        joined += "{name:" + quoted(device.name) + ",reg_date:" + quoted(formatRegistrationDate(device.regDate)) +
                  ",is_current_device:" + (device.isCurrentDevice ? "true" : "false") + "}";
    }
    callScript("setDeviceList([" + joined + "]);");
}

void ZELKDeviceManagementServiceDeviceListView::onLoadDoneWebViewUI() {
    DevicePage::guarded("device list load", [&] {
        auto alive = model.lock();
        if (!alive) return;
        alive->getDeviceListUpdated()->setValue(false);
        sendDeviceList(alive->getDeviceList());

        // Callbacks hold the view and the model weakly: a notice after either
        // is gone does nothing.
        std::weak_ptr<ZELKWebViewUI> weakView = weak_from_this();
        std::weak_ptr<Model> weakModel = model;
        auto listUpdated = Core::ChangeVariableSubscriber<bool>::create(
            alive->getDeviceListUpdated(), [weakView, weakModel](const bool& updated) {
                if (!updated) return;
                DevicePage::guarded("device list update", [&] {
                    auto view = std::static_pointer_cast<ZELKDeviceManagementServiceDeviceListView>(weakView.lock());
                    auto current = weakModel.lock();
                    if (!view || !current) return;
                    view->callScript("hideAllPopup();");
                    view->sendDeviceList(current->getDeviceList());
                    current->getDeviceListUpdated()->setValue(false);
                });
            });
        {
            std::lock_guard<std::mutex> lock(subscriptionsMutex_);
            listUpdatedSubscription = std::move(listUpdated);
            nameChangeErrorSubscription.reset();
            removeErrorSubscription.reset();
            errorSubscription.reset();
        }
        // Error texts set while the model hears of the load do not reach the
        // page: the error subscriptions are made after it.
        alive->onPageLoaded();
        subscribeErrors(*alive);
        callScript("setMaxDeviceCount(" + std::to_string(alive->getMaxDeviceCount()) + ");");
    });
}

void ZELKDeviceManagementServiceDeviceListView::subscribeErrors(Model& alive) {
    std::weak_ptr<ZELKWebViewUI> weakView = weak_from_this();
    auto popup = [weakView](const char* function) {
        return [weakView, function](const std::string& text) {
            DevicePage::guarded("device list error", [&] {
                auto view = weakView.lock();
                if (!view) return;
                view->callScript("hideAllPopup();");
                view->callScript(std::string(function) + "(true," + quoted(text) + ");");
            });
        };
    };
    auto nameChange = Core::ChangeVariableSubscriber<std::string>::create(
        alive.getDeviceNameChangeErrorMessage(), popup("setEnableDeviceNameChangeErrorPopup"));
    auto remove = Core::ChangeVariableSubscriber<std::string>::create(alive.getDeviceRemoveErrorMessage(),
                                                                      popup("setEnableDeviceRemoveErrorPopup"));
    auto error = Core::ChangeVariableSubscriber<std::string>::create(alive.getErrorMessage(),
                                                                     popup("setErrorMessagePopup"));
    std::lock_guard<std::mutex> lock(subscriptionsMutex_);
    nameChangeErrorSubscription = std::move(nameChange);
    removeErrorSubscription = std::move(remove);
    errorSubscription = std::move(error);
}

bool ZELKDeviceManagementServiceDeviceListView::onSchemeProcess(const std::string& url) {
    using DevicePage::Message;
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
                 alive.onDeleteDevice(DevicePage::parseInteger(message.value("index")));
                 return true;
             }},
            {"change_device_name",
             [](Model& alive, const Message& message) {
                 alive.onChangeDeviceName(DevicePage::parseInteger(message.value("index")),
                                          Core::urlDecode(message.value("name")));
                 return true;
             }},
        });
}

}  // namespace ZELK::UI
