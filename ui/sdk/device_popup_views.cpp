/*
 * Three small device-management pop-ups. Each loads one localized page chosen in its constructor
 * and keeps only a weak pointer to its model, so the caller decides how long the model lives.
 * After each completed load, onLoadDoneWebViewUI reads the model and pushes its values into the
 * page as script calls. onSchemeProcess hands page messages to DevicePage::answerButton with a
 * table that maps each button name to a model method. The three views share no state.
 */
#include "ui/sdk/device_popup_views.h"

#include "ui/localized_page.h"
#include "ui/sdk/device_page_support.h"
#include "ui/sdk/device_scripts.h"
#include "ui/sdk/js_call.h"

#include <ctime>

namespace ZELK::UI {


namespace {

// Resource names without language or extension; getLocalizedHTMLPath turns each into the page path
// the base view loads.
const char* const kRegisteredDonePage = "device_management/html/device_registration_finish";
const char* const kErrorPage = "device_management/html/device_common_error";
const char* const kConfirmPage = "device_management/html/device_popup_1";

}  // namespace

// Converts to time_t, then to local calendar time with the reentrant localtime_r. "%F" yields
// year-month-day, such as 2024-03-01, which is ten characters and fits the 30-byte buffer.
std::string formatRegistrationDate(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r returns null when the seconds cannot be represented as a local tm, and the
    // result is then an empty string.
    if (!localtime_r(&seconds, &local)) return {};
    char buffer[30];
    // strftime returns 0 when the text does not fit, so a failed format also yields an empty
    // string rather than unterminated bytes.
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%F", &local);
    return std::string(buffer, length);
}

// ---- registered done ----

ZELKDeviceManagementRegisteredDoneView::ZELKDeviceManagementRegisteredDoneView(
    std::weak_ptr<IZELKDeviceManagementRegisterDoneModel> model)
    : ZELKWebViewUI(getLocalizedHTMLPath(kRegisteredDonePage)), model(std::move(model)) {}

void ZELKDeviceManagementRegisteredDoneView::onLoadDoneWebViewUI() {
    // Both setters run in one model access. The date is formatted in the process's local time
    // zone, not the device's.
    WithModel(model, "registered device load", [&](auto& alive) {
        callScript(DeviceScript::text("setRegDate", formatRegistrationDate(alive.getRegDate())));
        callScript(DeviceScript::text("setRegDeviceName", alive.getDeviceName()));
    });
}

bool ZELKDeviceManagementRegisteredDoneView::onSchemeProcess(const std::string& url) {
    using Model = IZELKDeviceManagementRegisterDoneModel;
    // Only the "confirm" button is mapped, to onConfirmButton.
    return DevicePage::answerButton<Model>("registered device", url, model,
                                           {DevicePage::action("confirm", &Model::onConfirmButton)});
}

// ---- error pop-up ----

ZELKDeviceManagementErrorMessagePopup::ZELKDeviceManagementErrorMessagePopup(
    std::weak_ptr<IZELKDeviceManagementServiceErrorModel> model)
    : ZELKWebViewUI(getLocalizedHTMLPath(kErrorPage)), model(std::move(model)) {}

void ZELKDeviceManagementErrorMessagePopup::onLoadDoneWebViewUI() {
    WithModel(model, "device error pop-up load", [&](auto& alive) {
        // Each empty text skips its setter, so the page keeps whatever its markup shows for that
        // field.
        if (!alive.getTitle().empty()) callScript(DeviceScript::text("setTitle", alive.getTitle()));
        if (!alive.getErrorCode().empty()) callScript(DeviceScript::text("setErrorCode", alive.getErrorCode()));
        if (!alive.getErrorMessage1().empty())
            callScript(DeviceScript::text("setErrorMessage1", alive.getErrorMessage1()));
        if (!alive.getErrorMessage2().empty())
            callScript(DeviceScript::text("setErrorMessage2", alive.getErrorMessage2()));
        // The customer-center flag is sent on every load, true or false, unlike the texts above.
        callScript(DeviceScript::flag("setEnableCustomerCenterButton", alive.isCustomerCenterButtonEnabled()));
    });
}

bool ZELKDeviceManagementErrorMessagePopup::onSchemeProcess(const std::string& url) {
    using Model = IZELKDeviceManagementServiceErrorModel;
    // Three buttons map to three model methods; the page's "goback" and "go_to_customer_center"
    // spellings must match exactly these strings.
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
    WithModel(model, "device confirm pop-up load", [&](auto& alive) {
        // Unlike the error pop-up, the first message is sent even when empty, which clears the
        // page's default text.
        callScript(DeviceScript::text("setErrorMessage1", alive.getErrorMessage1()));
        if (!alive.getErrorMessage2().empty())
            callScript(DeviceScript::text("setErrorMessage2", alive.getErrorMessage2()));
        if (!alive.getErrorCode().empty()) callScript(DeviceScript::text("setErrorCode", alive.getErrorCode()));
        // The label is escaped like every text; the call keeps its form
        // without a closing semicolon.
        callScript(JsCall("setConfirmButton").quoted(alive.getConfirmButtonText()).str(")"));
    });
}

bool ZELKDeviceManagementSimpleConfirmPopup::onSchemeProcess(const std::string& url) {
    using Model = IZELKSimpleConfirmPopupModel;
    // The page names its button "ok" while the model method is onConfirmButton.
    return DevicePage::answerButton<Model>("device confirm pop-up", url, model,
                                           {DevicePage::action("ok", &Model::onConfirmButton)});
}

}  // namespace ZELK::UI
