#include "ui/sdk/device_popup_views.h"

#include "ui/localized_page.h"
#include "ui/sdk/device_page_support.h"

#include <ctime>

namespace ZELK::UI {

using DevicePage::quoted;

namespace {

const char* const kRegisteredDonePage = "device_management/html/device_registration_finish";
const char* const kErrorPage = "device_management/html/device_common_error";
const char* const kConfirmPage = "device_management/html/device_popup_1";

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string formatRegistrationDate(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return {};
    char buffer[30];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%F", &local);
    return std::string(buffer, length);
}

// ---- registered done ----

ZELKDeviceManagementRegisteredDoneView::ZELKDeviceManagementRegisteredDoneView(
    std::weak_ptr<IZELKDeviceManagementRegisterDoneModel> model)
    : ZELKWebViewUI(getLocalizedHTMLPath(kRegisteredDonePage)), model(std::move(model)) {}

void ZELKDeviceManagementRegisteredDoneView::onLoadDoneWebViewUI() {
    DevicePage::guarded("registered device load", [&] {
        auto alive = model.lock();
        if (!alive) return;
        callScript("setRegDate(" + quoted(formatRegistrationDate(alive->getRegDate())) + ");");
        callScript("setRegDeviceName(" + quoted(alive->getDeviceName()) + ");");
    });
}

bool ZELKDeviceManagementRegisteredDoneView::onSchemeProcess(const std::string& url) {
    using Model = IZELKDeviceManagementRegisterDoneModel;
    return DevicePage::answerButton<Model>("registered device", url, model,
                                           {DevicePage::action("confirm", &Model::onConfirmButton)});
}

// ---- error pop-up ----

ZELKDeviceManagementErrorMessagePopup::ZELKDeviceManagementErrorMessagePopup(
    std::weak_ptr<IZELKDeviceManagementServiceErrorModel> model)
    : ZELKWebViewUI(getLocalizedHTMLPath(kErrorPage)), model(std::move(model)) {}

void ZELKDeviceManagementErrorMessagePopup::onLoadDoneWebViewUI() {
    DevicePage::guarded("device error pop-up load", [&] {
        auto alive = model.lock();
        if (!alive) return;
        if (!alive->getTitle().empty()) callScript("setTitle(" + quoted(alive->getTitle()) + ");");
        if (!alive->getErrorCode().empty()) callScript("setErrorCode(" + quoted(alive->getErrorCode()) + ");");
        if (!alive->getErrorMessage1().empty())
            callScript("setErrorMessage1(" + quoted(alive->getErrorMessage1()) + ");");
        if (!alive->getErrorMessage2().empty())
            callScript("setErrorMessage2(" + quoted(alive->getErrorMessage2()) + ");");
        callScript(std::string("setEnableCustomerCenterButton(") + boolText(alive->isCustomerCenterButtonEnabled()) +
                   ");");
    });
}

bool ZELKDeviceManagementErrorMessagePopup::onSchemeProcess(const std::string& url) {
    using Model = IZELKDeviceManagementServiceErrorModel;
    return DevicePage::answerButton<Model>("device error pop-up", url, model,
                                           {
                                               DevicePage::action("goback", &Model::onGoBackButton),
                                               DevicePage::action("close", &Model::onCloseButton),
                                               DevicePage::action("go_to_customer_center", &Model::onCustomerCenterButton),
                                           });
}

// ---- simple confirm ----

ZELKDeviceManagementSimpleConfirmPopup::ZELKDeviceManagementSimpleConfirmPopup(
    std::weak_ptr<IZELKSimpleConfirmPopupModel> model)
    : ZELKWebViewUI(getLocalizedHTMLPath(kConfirmPage)), model(std::move(model)) {}

void ZELKDeviceManagementSimpleConfirmPopup::onLoadDoneWebViewUI() {
    DevicePage::guarded("device confirm pop-up load", [&] {
        auto alive = model.lock();
        if (!alive) return;
        callScript("setErrorMessage1(" + quoted(alive->getErrorMessage1()) + ");");
        if (!alive->getErrorMessage2().empty())
            callScript("setErrorMessage2(" + quoted(alive->getErrorMessage2()) + ");");
        if (!alive->getErrorCode().empty()) callScript("setErrorCode(" + quoted(alive->getErrorCode()) + ");");
        // The label is escaped like every text; the call keeps its form
        // without a closing semicolon.
        callScript("setConfirmButton(" + quoted(alive->getConfirmButtonText()) + ")");
    });
}

bool ZELKDeviceManagementSimpleConfirmPopup::onSchemeProcess(const std::string& url) {
    using Model = IZELKSimpleConfirmPopupModel;
    return DevicePage::answerButton<Model>("device confirm pop-up", url, model,
                                           {DevicePage::action("ok", &Model::onConfirmButton)});
}

}  // namespace ZELK::UI
