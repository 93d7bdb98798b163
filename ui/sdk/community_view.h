#pragma once

// The community screen: the model's remote page inside the local frame page
// "community_customview/html/custom_viewTmp" (written from its template in
// the model's point colour), with a navigation bar (back, forward, reload,
// close), a loading overlay whose bar the screen advances, and the
// promotion error page with its recovery. It starts from an empty cookie
// store and hands the model's picture to its frame page, which passes it on
// to the content frame only for the request's own origin.
//
// Page messages: "zelksdk://<any host>?button=goback|goforward|reload" (any
// letter case) move the content frame; "zelkpromotion://retry" is answered
// and ignored; every other navigation goes to the model.
//
// Threads: hooks on the engine thread; the progress worker writes the
// model's percentage every 500 ms until the load ends; the settle worker,
// 1 s after a completed load, colours the back and forward buttons, shows
// 100 % and hides the overlay, and 1 s later brings the screen back from its
// error page. Both workers act without holding a lock the hooks take and
// hold the screen only for a step (stepWithOwner), so a screen whose last
// owner goes during a step is destroyed on that worker's thread and the
// worker touches nothing of it afterwards; the destructor stops both first. Subscriptions run on the notifying thread.

#include "core/image_encoder.h"
#include "ui/observable.h"
#include "ui/sdk/promotion_frame_view.h"
#include "ui/sdk/step_worker.h"
#include "ui/sdk/web_view_request_ui_view.h"

#include <atomic>
#include <memory>
#include <string>

namespace ZELK::UI {

class IZELKMemberCommunityWebViewRequestModel : public IZELKWebViewRequestUIModel {
public:
    // The close button, and the error page's close.
    virtual void onUserClose() = 0;
    // The picture for the page.
    virtual std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::ZELKImage>>> getPicture() = 0;
    // The loading percentage; the screen writes it.
    virtual std::shared_ptr<Core::ObservableVariable<unsigned char>> getLoadingProgress() = 0;

    // Colours as style texts, read when the page is written and bound.
    std::string pointColor;
    std::string disabledIconColor;
    std::string navigationBarColor;
};

class ZELKMemberCommunityView : public PromotionFrameView {
public:
    static constexpr const char* kFolder = "community_customview/html";
    static constexpr const char* kPage = "community_customview/html/custom_viewTmp";
    static constexpr const char* kFrameXPath = "/html/body/div/div/iframe";
    static constexpr const char* kCloseXPath = "/html/body/div/div/ul/li[4]/button";
    static constexpr const char* kOverlayXPath = "/html/body/div/div/div[2]";
    static constexpr const char* kBarXPath = "/html/body/div/div/div[2]/span";
    static constexpr const char* kBarFillXPath = "/html/body/div/div/div[2]/span/strong";
    static constexpr const char* kNavigationBarXPath = "/html/body/div/div/ul";
    static constexpr std::chrono::milliseconds kProgressStep{500};
    static constexpr std::chrono::milliseconds kSettleStep{1000};

    // The model must be alive; without it the page loads without its frame.
    explicit ZELKMemberCommunityView(std::weak_ptr<IZELKMemberCommunityWebViewRequestModel> model);
    ~ZELKMemberCommunityView() override;

    void onClose() override;
    void onGoBack() override {}
    void onNotShowToday() override {}

    // For tests: how the progress and settle workers wait between steps.
    void setStepWaiters(std::shared_ptr<IStepWaiter> progress, std::shared_ptr<IStepWaiter> settle);

    // document.getElementById("<id>").setAttribute("fill","<colour>");
    static std::string iconFillScript(const std::string& id, const std::string& colour);
    // document.getElementById("<id>").disabled=<true|false>;
    static std::string disabledScript(const std::string& id, bool disabled);

protected:
    void onLoadStartWebViewUI() override;
    void onLoadStart() override;
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;
    void onLoadError(int errorCode) override;
    bool hasModel() override { return !model.expired(); }
    std::shared_ptr<ZELKPromotionErrorPageView> makeErrorPage() override;

private:
    // One step of each worker, run with the screen held; false ends the run.
    bool progressStep(int percent);
    bool settleStep(IZELKMemberCommunityWebViewRequestModel& alive);
    void writeProgress(unsigned char percent);
    void sendPictureToPage(const std::shared_ptr<Core::ZELKImage>& picture);

    std::weak_ptr<IZELKMemberCommunityWebViewRequestModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::shared_ptr<Core::ZELKImage>>> pictureSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<unsigned char>> progressSubscriber;
    std::atomic<bool> loadFinished{false};
    StepWorker progressWorker;
    StepWorker settleWorker;
};

}  // namespace ZELK::UI
