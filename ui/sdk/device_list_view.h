#pragma once

// The list of devices registered for the account: names, registration days
// (local calendar), the current device and the largest count. The page
// deletes or renames a device, changes the phone certification, leaves the
// service or closes; the model answers through a "list updated" flag and
// three error texts shown in pop-ups.
//
// Threads: hooks and the model calls they make run on the engine thread;
// the subscriptions run on the threads that notify the model's values. The
// subscriptions hold the view weakly and skip it once it is gone.

#include "ui/sdk/device_management_models.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZELK::UI {

class ZELKDeviceManagementServiceDeviceListView : public ZELKWebViewUI {
public:
    explicit ZELKDeviceManagementServiceDeviceListView(
        std::weak_ptr<IZELKDeviceManagementServiceDeviceListModel> model);
    ~ZELKDeviceManagementServiceDeviceListView() override;

    // setDeviceList([{name:"…",reg_date:"…",is_current_device:…},…]);
    void sendDeviceList(const std::vector<ZELKDeviceManagementDeviceModelObject>& devices);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    void subscribeErrors(IZELKDeviceManagementServiceDeviceListModel& alive);

    std::weak_ptr<IZELKDeviceManagementServiceDeviceListModel> model;
    std::mutex subscriptionsMutex_;  // guards the four subscriptions
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> listUpdatedSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> nameChangeErrorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> removeErrorSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> errorSubscription;
};

}  // namespace ZELK::UI
