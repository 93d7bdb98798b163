#pragma once

// Tells the user that an adult certification is needed and offers a phone
// certification: the localised page "adult_certification" and two buttons
// whose commands run on the screen's command worker.

#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKAdultAuthModel {
public:
    virtual ~IZELKAdultAuthModel() = default;
    virtual bool isEnableDeviceManagementDescription() = 0;
    virtual std::shared_ptr<ICommand> getPhoneAuthCommand() = 0;
    virtual std::shared_ptr<ICommand> getCloseCommand() = 0;
};

class ZELKAdultAuthView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "adult_certification/html/adult_certification";

    explicit ZELKAdultAuthView(std::weak_ptr<IZELKAdultAuthModel> model);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKAdultAuthModel> model;
};

}  // namespace ZELK::UI
