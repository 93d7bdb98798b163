#pragma once

// The custom view: a web page the model names, in the content frame of the
// local page "promotion_customview/html/custom_view" (written per view as
// custom_viewTmp with the model's layout and border), with a navigation bar
// (back, forward, reload, close) and a loading overlay whose bar the screen
// advances itself: 5 % every 500 ms up to 65 % while the content loads, then,
// 1 s after the load completes, the back and forward icons follow the
// history, the bar shows 100 % and the overlay hides; after 1 s more a screen
// that stepped aside for its error page comes back when no load failed.
//
// Threads: hooks on the engine thread; the progress and settle workers on
// threads of their own (each decides under its lock and acts after it, so
// restarting one from the engine thread never waits for a show or close);
// subscriptions on the thread that notifies the model's variable. The
// workers hold the screen only for a step (stepWithOwner), so a screen whose
// last owner goes during a step is destroyed on that worker's thread and the
// worker touches nothing of it afterwards. The destructor stops both workers
// before anything else goes.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/sdk/promotion_frame_view.h"
#include "ui/sdk/step_worker.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ZELK::UI {

class IZELKCustomViewModel {
public:
    using RequestList = std::vector<std::shared_ptr<Core::IHTTPRequest>>;

    virtual ~IZELKCustomViewModel() = default;
    // The page's frame requests, read once by the screen's constructor.
    virtual RequestList getRequestList() = 0;
    // The close button and the error page's close.
    virtual ICommand& getCloseCommand() = 0;
    // The content frame's address.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() = 0;
    // Every page message the screen does not answer itself.
    virtual bool onSchemeProcess(const std::string& url) = 0;
    // Layout ("custom full" or "custom") and border width.
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getFullScreen() = 0;
    // Colours, put into style values and the icons' fill as they are.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getPointColor() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getNavigationBarColor() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getDisabledIconColor() = 0;
    // The loading percentage; the screen writes it.
    virtual std::shared_ptr<Core::ObservableVariable<unsigned char>> getLoadingProgress() = 0;
};

// The part of the custom view model callers derive from. It holds what the
// screen reads, for the caller to fill: the close command, the content
// frame's address, the frame requests, the layout (not full screen), the
// three colours (empty) and the loading percentage (0), the variables
// shared. The close command runs onCloseButton (which does nothing unless
// overridden) while canExcuteClose answers true (always, unless overridden).
//
// A copy shares each variable (the variable itself, not its value) and
// copies the requests; each object keeps the command it made, which runs its
// own operation.
class ZELKCustomViewModel : public IZELKCustomViewModel {
public:
    ZELKCustomViewModel();
    ZELKCustomViewModel(const ZELKCustomViewModel& other);
    ZELKCustomViewModel& operator=(const ZELKCustomViewModel& other);
    ~ZELKCustomViewModel() override = default;

    RequestList getRequestList() override { return requestList; }
    ICommand& getCloseCommand() override { return *closeCommand; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getFrameUrl() override { return frameUrl; }
    bool onSchemeProcess(const std::string& url) override;
    std::shared_ptr<Core::ObservableVariable<bool>> getFullScreen() override { return fullScreen; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getPointColor() override { return pointColor; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getNavigationBarColor() override {
        return navigationBarColor;
    }
    std::shared_ptr<Core::ObservableVariable<std::string>> getDisabledIconColor() override { return disabledIconColor; }
    std::shared_ptr<Core::ObservableVariable<unsigned char>> getLoadingProgress() override { return loadingProgress; }

    virtual bool canExcuteClose();
    virtual void onCloseButton() {}

protected:
    std::shared_ptr<CommandBase<void, void>> closeCommand;
    std::shared_ptr<Core::ObservableVariable<std::string>> frameUrl;
    RequestList requestList;
    std::shared_ptr<Core::ObservableVariable<bool>> fullScreen;
    std::shared_ptr<Core::ObservableVariable<std::string>> pointColor;
    std::shared_ptr<Core::ObservableVariable<std::string>> navigationBarColor;
    std::shared_ptr<Core::ObservableVariable<std::string>> disabledIconColor;
    std::shared_ptr<Core::ObservableVariable<unsigned char>> loadingProgress;
};

class ZELKCustomView : public PromotionFrameView {
public:
    static constexpr const char* kPage = "promotion_customview/html/custom_viewTmp";
    static constexpr const char* kContainerXPath = "/html/body/div";
    static constexpr const char* kContentFrameXPath = "/html/body/div/div/iframe";
    static constexpr const char* kNavigationBarXPath = "/html/body/div/div/ul";
    static constexpr const char* kCloseXPath = "/html/body/div/div/ul/li[4]/button";
    static constexpr const char* kOverlayXPath = "/html/body/div/div/div[2]";
    static constexpr const char* kBarXPath = "/html/body/div/div/div[2]/span";
    static constexpr const char* kBarFillXPath = "/html/body/div/div/div[2]/span/strong";
    static constexpr const char* kErrorFrameXPath = "//*[@id=\"iframe1\"]";
    static constexpr std::chrono::milliseconds kProgressStep{500};
    static constexpr std::chrono::milliseconds kSettleStep{1000};

    // Writes the page. Without a live model the template is written as it is
    // and the page loads without frame requests.
    explicit ZELKCustomView(std::weak_ptr<IZELKCustomViewModel> model);
    ~ZELKCustomView() override;

    void onClose() override;
    void onGoBack() override {}
    void onNotShowToday() override {}

    // For tests: how the progress and settle workers wait between steps.
    void setStepWaiters(std::shared_ptr<IStepWaiter> progress, std::shared_ptr<IStepWaiter> settle);
    bool isLoadFinished() const { return loadFinished.load(); }

    // document.getElementById("<id>").setAttribute("fill","<colour>");
    static std::string iconFillScript(const std::string& id, const std::string& colour);

protected:
    void onLoadStart() override;
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;
    bool hasModel() override { return !model.expired(); }
    void onLoadErrorWithModel(int errorCode) override;
    std::shared_ptr<ZELKPromotionErrorPageView> makeErrorPage() override;

private:
    void writePage();
    void writeProgress(unsigned char percent);
    void setIconFill(const std::string& id, const std::string& colour);
    // One step of each worker, run with the screen held; false ends the run.
    bool progressStep(unsigned char percent);
    bool settleStep(IZELKCustomViewModel& alive);

    std::weak_ptr<IZELKCustomViewModel> model;
    std::shared_ptr<ICommand> closeCommand;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> urlSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> fullScreenSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> pointColorSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> barColorSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<unsigned char>> progressSubscriber;
    // Set by the settle worker, cleared by a load start; read by both workers.
    std::atomic<bool> loadFinished{false};
    StepWorker progressWorker;
    StepWorker settleWorker;
};

}  // namespace ZELK::UI
