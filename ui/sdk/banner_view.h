#pragma once

// The promotion banner: page "promotion_banner/html/comprehensive_banner"
// with two alternative blocks. The first is a card (picture, title and text,
// frame "iframe1" over a background picture, close button, not-show-today
// label); the second a plain frame "iframe2" with its own close button. The
// model picks the layout and supplies every text, address and command as
// observable values the screen follows. On a network error the screen steps
// aside for an error page built from a copy of its page showing the current
// layout (PromotionFrameView).
//
// Threads: hooks on the engine thread; subscriptions on the thread that
// notifies the model's variable (page changes are queued on the view's
// script worker); refresh, onClose and onNotShowToday as PromotionFrameView.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/sdk/promotion_frame_view.h"

#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

class IZELKBannerModel {
public:
    enum BannerType { Landscape = 0, Portrait = 1, LinkFrame = 2 };
    using RequestList = std::vector<std::shared_ptr<Core::IHTTPRequest>>;

    virtual ~IZELKBannerModel() = default;
    // Bound to both close buttons; run by the error page's close.
    virtual ICommand& getCloseCommand() = 0;
    // Bound to the not-show-today label; run by the error page's label.
    virtual ICommand& getNotShowTodayCommand() = 0;
    // Bound to the picture.
    virtual ICommand& getImageButtonCommand() = 0;
    // Inner HTML of the text and of the title.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getBannerText() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getBannerTitle() = 0;
    // The picture's address while getShowFrame is false.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getImageUrl() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getTextVisible() = 0;
    // True: frame 1 over its background picture; false: the picture alone.
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getShowFrame() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getSecondFrameUrl() = 0;
    // Inner HTML of the not-show-today label.
    virtual std::string getNotShowLabel() = 0;
    // Every message of the page; true when handled.
    virtual bool onSchemeProcess(const std::string& url) = 0;
    virtual std::shared_ptr<Core::ObservableVariable<RequestList>> getRequestList() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<BannerType>> getBannerType() = 0;
    // Aspect ratio of the picture in frame mode; 0 leaves the picture's style.
    virtual std::shared_ptr<Core::ObservableVariable<float>> getAspectRatio() = 0;
};

// The part of the banner model callers derive from. It holds what the
// screen reads, for the caller to fill, as shared variables: texts and
// addresses empty, the text list visible, the picture without frame 1, the
// landscape layout, no aspect ratio and no frame requests; besides them the
// address the picture leads to and the not-show-today choice (false), for
// the caller's button operations. Its four commands run the button
// operations below (which do nothing unless overridden) while the matching
// predicate answers true (always, unless overridden); the close link
// button's command is for the caller, the screen binds both close buttons to
// getCloseCommand. The label is empty and page messages go unhandled.
//
// A copy shares the variables; each object keeps the commands it made,
// which run its own operations.
class ZELKBannerModel : public IZELKBannerModel {
public:
    ZELKBannerModel();
    ZELKBannerModel(const ZELKBannerModel& other);
    ZELKBannerModel& operator=(const ZELKBannerModel& other);
    ~ZELKBannerModel() override = default;

    ICommand& getCloseCommand() override { return *closeCommand; }
    ICommand& getNotShowTodayCommand() override { return *notShowTodayCommand; }
    ICommand& getImageButtonCommand() override { return *imageButtonCommand; }
    ICommand& getCloseLinkButtonCommand() { return *closeLinkButtonCommand; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getBannerText() override { return bannerText; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getBannerTitle() override { return bannerTitle; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getImageUrl() override { return imageUrl; }
    std::shared_ptr<Core::ObservableVariable<bool>> getTextVisible() override { return textVisible; }
    std::shared_ptr<Core::ObservableVariable<bool>> getShowFrame() override { return showFrame; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getSecondFrameUrl() override { return secondFrameUrl; }
    std::string getNotShowLabel() override;
    bool onSchemeProcess(const std::string& url) override;
    std::shared_ptr<Core::ObservableVariable<RequestList>> getRequestList() override { return requestList; }
    std::shared_ptr<Core::ObservableVariable<BannerType>> getBannerType() override { return bannerType; }
    std::shared_ptr<Core::ObservableVariable<float>> getAspectRatio() override { return aspectRatio; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getLandingUrl() { return landingUrl; }
    std::shared_ptr<Core::ObservableVariable<bool>> getNotShowToday() { return notShowToday; }

    virtual bool canClickImageButton();
    virtual bool canExcuteClose();
    virtual bool canExcuteCloseLinkButton();
    virtual bool canNotShowButton();
    virtual void onImageButton() {}
    virtual void onCloseButton() {}
    virtual void onCloseLinkButton() {}
    virtual void onNotShowButton() {}

protected:
    std::shared_ptr<CommandBase<void, void>> closeCommand;
    std::shared_ptr<CommandBase<void, void>> closeLinkButtonCommand;
    std::shared_ptr<CommandBase<void, void>> notShowTodayCommand;
    std::shared_ptr<CommandBase<void, void>> imageButtonCommand;
    std::shared_ptr<Core::ObservableVariable<std::string>> bannerText;
    std::shared_ptr<Core::ObservableVariable<std::string>> bannerTitle;
    std::shared_ptr<Core::ObservableVariable<std::string>> imageUrl;
    std::shared_ptr<Core::ObservableVariable<bool>> textVisible;
    std::shared_ptr<Core::ObservableVariable<bool>> showFrame;
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl;
    std::shared_ptr<Core::ObservableVariable<std::string>> secondFrameUrl;
    std::shared_ptr<Core::ObservableVariable<RequestList>> requestList;
    std::shared_ptr<Core::ObservableVariable<BannerType>> bannerType;
    std::shared_ptr<Core::ObservableVariable<float>> aspectRatio;
    std::shared_ptr<Core::ObservableVariable<std::string>> landingUrl;
    std::shared_ptr<Core::ObservableVariable<bool>> notShowToday;
};

class ZELKBannerView : public PromotionFrameView {
public:
    static constexpr const char* kPage = "promotion_banner/html/comprehensive_banner";
    static constexpr const char* kFirstBlockXPath = "/html/body/div[1]";
    static constexpr const char* kSecondBlockXPath = "/html/body/div[2]";
    static constexpr const char* kFrameXPath = "//*[@id=\"iframe1\"]";
    static constexpr const char* kSecondFrameXPath = "//*[@id=\"iframe2\"]";
    static constexpr const char* kPictureXPath = "/html/body/div[1]/div/div/a/div/img";
    static constexpr const char* kTextListXPath = "/html/body/div[1]/div/div/a/dl";
    static constexpr const char* kTextXPath = "/html/body/div[1]/div/div/a/dl/dd/span";
    static constexpr const char* kTitleXPath = "/html/body/div[1]/div/div/a/dl/dt";
    static constexpr const char* kCloseXPath = "/html/body/div[1]/div/div/button";
    static constexpr const char* kCheckLabelXPath = "/html/body/div[1]/div/div/div/label";
    static constexpr const char* kSecondCloseXPath = "/html/body/div[2]/div/div/button";
    static constexpr const char* kErrorNotShowTodayXPath = "//*[@id=\"banner_land_check\"]";
    static constexpr const char* kSecondFrameRefreshScript =
        "document.getElementById(\"iframe2\").contentDocument.location.reload(true);";

    // Without a live model the page loads without frame requests.
    explicit ZELKBannerView(std::weak_ptr<IZELKBannerModel> model);
    ~ZELKBannerView() override;

    void onClose() override;
    void onGoBack() override {}
    void onNotShowToday() override;

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;
    bool hasModel() override { return !model.expired(); }
    std::shared_ptr<ZELKPromotionErrorPageView> makeErrorPage() override;
    // Frame 2 for the plain-frame layout, frame 1 otherwise; none without a
    // model (the refresh still counts against the rate limit).
    std::string refreshScript() const override;

private:
    void applyBannerType(IZELKBannerModel::BannerType type);
    void applyShowFrame(bool show);
    void applyImageUrl(const std::string& url);
    IZELKBannerModel::BannerType currentType() const;

    std::weak_ptr<IZELKBannerModel> model;
    // The model's commands as the page's elements reach them.
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<ICommand> notShowTodayCommand;
    std::shared_ptr<ICommand> imageButtonCommand;
    std::shared_ptr<Core::ChangeVariableSubscriber<IZELKBannerModel::RequestList>> requestListSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<IZELKBannerModel::BannerType>> bannerTypeSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> showFrameSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> frameUrlSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> imageUrlSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> textVisibleSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> bannerTextSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> bannerTitleSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> secondFrameUrlSubscriber;
};

}  // namespace ZELK::UI
