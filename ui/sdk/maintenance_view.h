#pragma once

// Announces a server maintenance: title, period and message, a countdown of
// the time left that follows the model's observable, and up to three buttons
// bound to the model's commands. The page is compiled once from
// "server_popup.html"; page messages are all answered false.
//
// Threads: the countdown function runs on the thread that notifies and only
// queues a script; it holds the screen weakly.

#include "ui/observable.h"
#include "protocol/zelk_json.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

struct ZELKMaintenanceButton {
    std::shared_ptr<ICommand> command;
    std::string text;
    int kind = 0;  // 1 cancel, 2 confirm, 3 close
};

class IZELKMaintenanceModel {
public:
    virtual ~IZELKMaintenanceModel() = default;
    virtual void onPageLoaded() = 0;
    virtual std::string getTitle() = 0;
    virtual std::string getMessage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<long long>> getRemainingSeconds() = 0;
    virtual std::string getStartTime() = 0;
    virtual std::string getEndTime() = 0;
    virtual std::vector<ZELKMaintenanceButton> getButtons() = 0;
};

class ZELKMaintenanceView : public ZELKWebViewUI {
public:
    static constexpr const char* kCountdownXPath = "//*[@id=\"server\"]";

    // Without a live model the screen loads an empty page.
    explicit ZELKMaintenanceView(std::weak_ptr<IZELKMaintenanceModel> model);
    ~ZELKMaintenanceView() override;

    // The template values for a model.
    static Core::ZELKJson makeBindObject(IZELKMaintenanceModel& model);
    // The element a button of `kind` is bound to; empty for another kind.
    static std::string buttonXPath(int kind);

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;

private:
    void showRemaining(long long seconds);

    std::weak_ptr<IZELKMaintenanceModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<long long>> remainingSubscriber;
};

}  // namespace ZELK::UI
