#pragma once

// The SDK's general message pop-up: an optional title, a message and up to
// three buttons, compiled once from "default_popup_1.html"; the buttons call
// the model's actions at once, on the engine thread.
//
// Messages need the scheme "zelksdk" and the host "ui", byte for byte: a
// page of any other origin or scheme cannot press the buttons.

#include "protocol/zelk_json.h"
#include "ui/web_view_ui.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKMessagePopupModel {
public:
    virtual ~IZELKMessagePopupModel() = default;
    virtual void onPageLoaded() = 0;
    virtual std::string getTitle() = 0;
    virtual std::string getMessage() = 0;
    virtual bool isCloseButtonEnabled() = 0;
    virtual bool isCancelButtonEnabled() = 0;
    virtual std::string getCancelButtonText() = 0;
    virtual bool isConfirmButtonEnabled() = 0;
    virtual std::string getConfirmButtonText() = 0;
    virtual void onCloseButton() = 0;
    virtual void onCancelButton() = 0;
    virtual void onConfirmButton() = 0;
};

class ZELKMessagePopupView : public ZELKWebViewUI {
public:
    // Without a live model the page is the template with its defaults.
    explicit ZELKMessagePopupView(std::weak_ptr<IZELKMessagePopupModel> model);

    // The template values for a model (nullptr: the defaults); plain-text
    // values are HTML-escaped, the message keeps its markup.
    static Core::ZELKJson makeBindObject(IZELKMessagePopupModel* model);

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    std::weak_ptr<IZELKMessagePopupModel> model;
};

}  // namespace ZELK::UI
