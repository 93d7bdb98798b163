#pragma once

// Tells the user that the account is blocked: heading, message and one or
// two buttons ("ok", "customer") whose commands run at once on the engine
// thread. Labels reach the page escaped for their literal, so any text
// shows as given.

#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKBlockUserModel {
public:
    virtual ~IZELKBlockUserModel() = default;
    virtual void onPageLoaded() = 0;
    virtual ICommand& getConfirmCommand() = 0;
    virtual ICommand& getCustomerCommand() = 0;
    virtual std::string getTitle() = 0;
    virtual std::string getMessage() = 0;
    virtual std::string getConfirmButtonText() = 0;
    virtual std::string getCustomerButtonText() = 0;
};

class ZELKBlockUserView : public ZELKWebViewUI {
public:
    static constexpr const char* kPage = "access_popup/html/access_popup";
    static constexpr const char* kHeadingXPath = "/html/body/div/div/div/div[1]/h1";
    static constexpr const char* kMessageXPath = "/html/body/div/div/div/div[1]/p";

    explicit ZELKBlockUserView(std::weak_ptr<IZELKBlockUserModel> model);

    // The page call for the two labels; empty when both are empty.
    static std::string buttonScript(const std::string& confirmLabel, const std::string& customerLabel);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKBlockUserModel> model;
};

}  // namespace ZELK::UI
