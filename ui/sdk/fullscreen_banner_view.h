#pragma once

// Full-screen promotion pages (the banner and the custom view): frame
// "iframe1" shows the model's address, a close button runs the model's close
// command. On a network error the screen steps aside for its error
// page and comes back after a good reload (PromotionFrameView).
//
// Threads: as PromotionFrameView; the frame subscription runs on the thread
// that notifies the model's variable.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/sdk/promotion_frame_view.h"

#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

class IZELKFullScreenModel {
public:
    virtual ~IZELKFullScreenModel() = default;
    // After every completed load.
    virtual void onPageLoaded() = 0;
    // The frame requests, read once by the screen's constructor.
    virtual std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() = 0;
    virtual ICommand& getCloseCommand() = 0;
    // The frame's address.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() = 0;
    // Every message of the page; true when handled.
    virtual bool onSchemeProcess(const std::string& url) = 0;
};

// The part of the model callers derive from. It holds the close command,
// the frame's address (empty) as a shared variable, and the frame requests,
// for the caller to fill. The command runs onCloseButton (which does nothing
// unless overridden) while canExcuteCloseButton answers true (always, unless
// overridden); pages' messages go unhandled.
//
// A copy shares the address variable and copies the requests; each object
// keeps the command it made, which runs its own operation.
class ZELKFullScreenModel : public IZELKFullScreenModel {
public:
    ZELKFullScreenModel();
    ZELKFullScreenModel(const ZELKFullScreenModel& other);
    ZELKFullScreenModel& operator=(const ZELKFullScreenModel& other);
    ~ZELKFullScreenModel() override = default;

    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return requestList; }
    ICommand& getCloseCommand() override { return *closeCommand; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    bool onSchemeProcess(const std::string& url) override;

    virtual void onCloseButton() {}
    virtual bool canExcuteCloseButton() { return true; }

protected:
    std::shared_ptr<CommandBase<void, void>> closeCommand;
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl;
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requestList;
};

// The shared full-screen frame: page, error embed folder and language rule
// differ between the banner and the custom view.
class ZELKFullScreenFrameView : public PromotionFrameView {
public:
    static constexpr const char* kFrameXPath = "//*[@id=\"iframe1\"]";
    static constexpr const char* kCloseXPath = "/html/body/div/div/div/button";

    struct Options {
        const char* page;
        const char* embedFolder;       // the error embed's folder below the resource folder
        std::string (*langTag)();       // makeShortLangTag or makeLocaleLangTag
        const char* errorCloseXPath;    // the close button as the error page names it
        bool notifiesLoaded;            // onPageLoaded after each completed load
    };

    // Without a live model the page loads without frame requests.
    ZELKFullScreenFrameView(std::weak_ptr<IZELKFullScreenModel> model, Options options);
    ~ZELKFullScreenFrameView() override;

    void onClose() override;
    void onGoBack() override {}
    void onNotShowToday() override {}

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;
    bool hasModel() override { return !model.expired(); }
    std::shared_ptr<ZELKPromotionErrorPageView> makeErrorPage() override;

private:
    std::weak_ptr<IZELKFullScreenModel> model;
    Options options_;
    // The model's close command as the page's button reaches it.
    std::shared_ptr<ICommand> closeCommand_;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> frameSubscriber;
};

// "promotion_banner/html/banner_fullscreen"; tells the model of each
// completed load; the error embed in the short language tag.
class ZELKFullScreenBannerView : public ZELKFullScreenFrameView {
public:
    static constexpr const char* kPage = "promotion_banner/html/banner_fullscreen";
    explicit ZELKFullScreenBannerView(std::weak_ptr<IZELKFullScreenModel> model);
};

// "promotion_customview/html/customview_fullscreen", localised; the model is
// not told of loads; the error embed in the locale language tag.
class ZELKFullScreenCutomView : public ZELKFullScreenFrameView {
public:
    static constexpr const char* kPage = "promotion_customview/html/customview_fullscreen";
    explicit ZELKFullScreenCutomView(std::weak_ptr<IZELKFullScreenModel> model);
};

}  // namespace ZELK::UI
