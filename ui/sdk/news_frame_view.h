#pragma once

// One promotion news page in frame "iframe1" of a local page: the framed
// form ("promotion_type_frame": close and second buttons, a not-show-today
// check box with its label) and the full-screen form
// ("promoton_type_fullscreen": close and second buttons). On a network error
// the screen steps aside for its error page and comes back after a good
// reload (PromotionFrameView); the framed form's error page shows a copy of
// its page ("promotion_type_frameTmp.html") that keeps the check box as the
// model last set it.
//
// Threads: as PromotionFrameView; the subscriptions run on the thread that
// notifies the model's variable.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/sdk/own_command.h"
#include "ui/sdk/promotion_frame_view.h"

#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

class IZELKNewsFrameModel {
public:
    virtual ~IZELKNewsFrameModel() = default;
    // After every completed load.
    virtual void onPageLoaded() = 0;
    // The frame requests, read once by the constructor.
    virtual std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() = 0;
    // The commands stay the model's and live as long as the screen.
    virtual ICommand* getCloseCommand() = 0;
    virtual ICommand* getNotShowTodayCommand() = 0;
    // Page messages the screen passes on; true when handled.
    virtual bool onSchemeProcess(const std::string& url) = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getShowCheckBoxVisible() = 0;
    virtual std::string getShowCheckBoxLabel() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getSecondButtonVisible() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() = 0;
};

class IZELKNewsFullscreenModel {
public:
    virtual ~IZELKNewsFullscreenModel() = default;
    virtual void onPageLoaded() = 0;
    virtual std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() = 0;
    virtual ICommand* getCloseCommand() = 0;
    virtual bool onSchemeProcess(const std::string& url) = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getSecondButtonVisible() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() = 0;
};

// What the parts of the two news page models that callers derive from
// hold, for the caller to fill: the close and not-show-today commands, the
// check box's and the second button's visibility (false) and the frame's
// address (empty) as shared variables, and the frame requests. The commands
// run the button operations below (which do nothing unless overridden),
// every command can run, the label is empty and page messages go unhandled.
//
// A copy shares the variables and copies the requests; each object keeps the
// commands it made, which run its own operations.
template <typename Interface>
class NewsPageModel : public Interface {
public:
    NewsPageModel()
        : closeCommand(makeOwnCommand(this, &NewsPageModel::onCloseButton, &NewsPageModel::canExcuteCloseButton)),
          notShowCommand(makeOwnCommand(this, &NewsPageModel::onCheckShowButton, &NewsPageModel::canNotShowButton)),
          showCheckBoxVisible(std::make_shared<Core::ObservableVariable<bool>>(false)),
          secondButtonVisible(std::make_shared<Core::ObservableVariable<bool>>(false)),
          frameUrl(std::make_shared<Core::ObservableVariable<std::string>>("")) {}
    NewsPageModel(const NewsPageModel& other) : NewsPageModel() { *this = other; }
    NewsPageModel& operator=(const NewsPageModel& other) {
        showCheckBoxVisible = other.showCheckBoxVisible;
        secondButtonVisible = other.secondButtonVisible;
        frameUrl = other.frameUrl;
        requestList = other.requestList;
        return *this;
    }
    ~NewsPageModel() override = default;

    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return requestList; }
    ICommand* getCloseCommand() override { return closeCommand.get(); }
    bool onSchemeProcess(const std::string&) override { return false; }
    std::shared_ptr<Core::ObservableVariable<bool>> getSecondButtonVisible() override { return secondButtonVisible; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }

    virtual void onCloseButton() {}
    virtual void onCheckShowButton() {}
    virtual bool canExcuteCloseButton() { return true; }
    virtual bool canNotShowButton() { return true; }

protected:
    std::shared_ptr<CommandBase<void, void>> closeCommand;
    std::shared_ptr<CommandBase<void, void>> notShowCommand;
    std::shared_ptr<Core::ObservableVariable<bool>> showCheckBoxVisible;
    std::shared_ptr<Core::ObservableVariable<bool>> secondButtonVisible;
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl;
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requestList;
};

class ZELKNewsFrameModel : public NewsPageModel<IZELKNewsFrameModel> {
public:
    ICommand* getNotShowTodayCommand() override { return notShowCommand.get(); }
    std::shared_ptr<Core::ObservableVariable<bool>> getShowCheckBoxVisible() override { return showCheckBoxVisible; }
    std::string getShowCheckBoxLabel() override { return {}; }
};

// Holds the same members as the framed form's model; its page has no check
// box, so the not-show-today command and the check box's visibility are
// only the caller's.
class ZELKNewsFullscreenModel : public NewsPageModel<IZELKNewsFullscreenModel> {};

// What the two forms share; the model is read through Model.
template <typename Model>
class NewsPromotionView : public PromotionFrameView {
public:
    static constexpr const char* kFolder = "promotion_news/html";
    static constexpr const char* kFrameXPath = "//*[@id=\"iframe1\"]";
    static constexpr const char* kCloseMessage = "zelksdk://?action=close";

    struct Layout {
        const char* page;
        const char* closeXPath;
        const char* secondXPath;
        const char* errorPagePath;
        const char* errorFrameXPath;
        const char* errorFirstXPath;
        const char* errorSecondXPath;  // empty: the error page binds no second button
        std::string (*langTag)();      // makeLocaleLangTag or makeShortLangTag
    };

    NewsPromotionView(std::weak_ptr<Model> model, Layout layout);
    ~NewsPromotionView() override;

    void onClose() override;
    // Brings the screen back from its error page, then goes back in the
    // frame's history, else asks the model to close.
    void onGoBack() override;

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;
    bool hasModel() override { return !model_.expired(); }
    std::shared_ptr<ZELKPromotionErrorPageView> makeErrorPage() override;

    // The framed form's own binding and page copy.
    virtual void bindOwnElements(Model&) {}
    virtual void writeErrorPageCopy(Model&) {}

    // Back when the frame can go back, else the close message to the model.
    void goBackOrClose();

    std::weak_ptr<Model> model_;
    Layout layout_;
    // Engine thread (binding) and destructor only.
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> buttonSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> frameSubscriber;
};

class ZELKNewsFrameView : public NewsPromotionView<IZELKNewsFrameModel> {
public:
    static constexpr const char* kPage = "promotion_news/html/promotion_type_frame";
    static constexpr const char* kCloseXPath = "/html/body/div/div/button[1]";
    static constexpr const char* kSecondXPath = "/html/body/div/div/button[2]";
    static constexpr const char* kCheckXPath = "//*[@id=\"promotion_frame_check\"]";
    static constexpr const char* kLabelXPath = "/html/body/div/div/div[2]/label";
    static constexpr const char* kFrameClassXPath = "/html/body/div/div";
    static constexpr const char* kErrorPagePath = "promotion_news/html/promotion_type_frameTmp";
    static constexpr const char* kErrorFrameXPath = "//*[@id=\"tab-0\"]/iframe";
    static constexpr const char* kErrorSecondXPath = "/html/body/div/div/div[2]";

    explicit ZELKNewsFrameView(std::weak_ptr<IZELKNewsFrameModel> model);
    ~ZELKNewsFrameView() override;

    void onNotShowToday() override;

protected:
    void bindOwnElements(IZELKNewsFrameModel& model) override;
    void writeErrorPageCopy(IZELKNewsFrameModel& model) override;

private:
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> classSubscriber;
};

class ZELKNewsFullscreenView : public NewsPromotionView<IZELKNewsFullscreenModel> {
public:
    static constexpr const char* kPage = "promotion_news/html/promoton_type_fullscreen";
    static constexpr const char* kCloseXPath = "/html/body/div/div/div/button[1]";
    static constexpr const char* kSecondXPath = "/html/body/div/div/div/button[2]";

    explicit ZELKNewsFullscreenView(std::weak_ptr<IZELKNewsFullscreenModel> model);

    void onNotShowToday() override {}
};

extern template class NewsPromotionView<IZELKNewsFrameModel>;
extern template class NewsPromotionView<IZELKNewsFullscreenModel>;

}  // namespace ZELK::UI
