#pragma once

// The promotion news as one tabbed page. The constructor writes the page
// ("promotion_frameTmp.html") from its template with one tab item and one
// pane per tab of the model, and one event page ("event_banner<k>.html") per
// tab that has event banners, into the page overlay. The page's own script
// switches the panes; the screen follows the model's selected tab (icons,
// tab command), binds the close button and the not-show-today check box, and
// on a network error points every tab without event banners at a local
// error page ("zelk_error_embed_v2_<i>.html") whose retry reloads that tab.
//
// Threads: the constructor on the caller's thread; the hooks on the engine
// thread; tab clicks on the UI thread; the selection change and the frame
// class on whichever thread notifies the model's variable. Page input and
// model faults (a selected or retried position outside the tabs) are logged
// at the hook or subscription and go no further.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/web_view_ui.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZELK::UI {

struct ZELKNewsTab {
    std::string selectedImage;  // icon while the tab is selected
    std::string normalImage;    // icon while it is not
    std::string title;
    std::int32_t tabId = 0;     // key of the event banner and frame address maps
};

struct ZELKNewsEventBanner {
    bool hasGift = false;
    std::string giftImage;
    std::string bannerImage;
};

class IZELKNewsModel {
public:
    virtual ~IZELKNewsModel() = default;
    // After every completed page load.
    virtual void onPageLoaded() = 0;
    // The frame requests, read once by the constructor.
    virtual std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() = 0;
    // The commands stay the model's and live as long as the screen; null
    // binds nothing.
    virtual ICommand* getCloseCommand() = 0;
    virtual ICommand* getNotShowTodayCommand() = 0;
    // Run after every change of the selected tab.
    virtual ICommand* getTabCommand() = 0;
    // Page messages the screen does not answer itself; true when handled.
    virtual bool onSchemeProcess(const std::string& url) = 0;
    // The tabs in display order; a tab's position is its index.
    virtual std::vector<ZELKNewsTab> getTabList() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<bool>> getShowCheckBoxVisible() = 0;
    virtual std::string getShowCheckBoxLabel() = 0;
    virtual std::unordered_map<int, std::vector<ZELKNewsEventBanner>> getEventBannerMap() = 0;
    virtual std::unordered_map<int, std::string> getFrameUrlMap() = 0;
    // The selected tab's position.
    virtual std::shared_ptr<Core::ObservableVariable<unsigned int>> getSelectedTabIndex() = 0;
};

// The part of the news model callers derive from. It holds what the
// screen reads, for the caller to fill: the selected position (0) and the
// check box's visibility (false) as shared variables, the tabs, the event
// banners and frame addresses by tab id, and the frame requests. The three
// commands run the button operations below (which do nothing unless
// overridden), every command can run, the label is empty and page messages
// go unhandled.
//
// A copy shares the variables and copies the lists; each object keeps the
// commands it made, which run its own operations.
class ZELKNewsModel : public IZELKNewsModel {
public:
    ZELKNewsModel();
    ZELKNewsModel(const ZELKNewsModel& other);
    ZELKNewsModel& operator=(const ZELKNewsModel& other);
    ~ZELKNewsModel() override = default;

    std::vector<std::shared_ptr<Core::IHTTPRequest>> getRequestList() override { return requestList; }
    ICommand* getCloseCommand() override { return closeCommand.get(); }
    ICommand* getNotShowTodayCommand() override { return notShowCommand.get(); }
    ICommand* getTabCommand() override { return tabCommand.get(); }
    std::string getShowCheckBoxLabel() override { return {}; }
    bool onSchemeProcess(const std::string& url) override;
    std::vector<ZELKNewsTab> getTabList() override { return tabList; }
    std::shared_ptr<Core::ObservableVariable<bool>> getShowCheckBoxVisible() override { return showCheckBoxVisible; }
    std::unordered_map<int, std::vector<ZELKNewsEventBanner>> getEventBannerMap() override { return eventBannerMap; }
    std::unordered_map<int, std::string> getFrameUrlMap() override { return frameUrlMap; }
    std::shared_ptr<Core::ObservableVariable<unsigned int>> getSelectedTabIndex() override { return selectedTabIndex; }

    virtual void onCloseButton() {}
    virtual void onCheckShowButton() {}
    virtual void onTabButton() {}
    virtual bool canExcuteCloseButton() { return true; }
    virtual bool canNotShowButton() { return true; }
    virtual bool canExecuteTabButton() { return true; }

protected:
    std::shared_ptr<CommandBase<void, void>> closeCommand;
    std::shared_ptr<CommandBase<void, void>> notShowCommand;
    std::shared_ptr<CommandBase<void, void>> tabCommand;
    std::shared_ptr<Core::ObservableVariable<bool>> showCheckBoxVisible;
    std::shared_ptr<Core::ObservableVariable<unsigned int>> selectedTabIndex;
    std::vector<ZELKNewsTab> tabList;
    std::unordered_map<int, std::vector<ZELKNewsEventBanner>> eventBannerMap;
    std::unordered_map<int, std::string> frameUrlMap;
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requestList;
};

class ZELKNewsView : public ZELKWebViewUI {
public:
    static constexpr const char* kFolder = "promotion_news/html";
    static constexpr const char* kPage = "promotion_news/html/promotion_frameTmp";
    static constexpr const char* kCloseXPath = "/html/body/div/div/button[1]";
    static constexpr const char* kCheckXPath = "//*[@id=\"promotion_frame_check\"]";
    static constexpr const char* kLabelXPath = "/html/body/div/div/div[3]/label";
    static constexpr const char* kFrameClassXPath = "/html/body/div/div";
    static constexpr const char* kTabsMarker = "<ul class=\"nav nav-tabs\" role=\"tablist\" id=\"add_tabs\">";
    static constexpr const char* kPanesMarker = "<div class=\"tab-content\" id=\"tabContent\">";
    static constexpr const char* kEventMarker = "<div class=\"promotion_content\">";

    // Writes the page and the event pages from the live model; without one
    // nothing is written and the page loads without frame requests.
    explicit ZELKNewsView(std::weak_ptr<IZELKNewsModel> model);
    ~ZELKNewsView() override;

    // The tab's XPath (position from 0) and its icon's.
    static std::string tabXPath(std::size_t position);
    static std::string tabIconXPath(std::size_t position);
    // The frame of the pane at a position.
    static std::string paneFrameXPath(std::size_t position);

protected:
    void onLoadStartWebViewUI() override;
    void onLoadDoneWebViewUI() override;
    void onLoadError(int errorCode) override;
    bool onSchemeProcess(const std::string& url) override;

private:
    void buildNewsPage(IZELKNewsModel& model);
    void selectTab(unsigned int position);
    void onSelectedTabChanged(unsigned int position, IZELKNewsModel& holder);
    void setFrameClass(bool stopView);
    void writeErrorPages(IZELKNewsModel& model);
    void reloadTabFrame(IZELKNewsModel& model, const std::string& tabText);
    std::weak_ptr<ZELKNewsView> weakSelf();

    std::weak_ptr<IZELKNewsModel> model;
    std::mutex selectionMutex_;  // guards shownPosition across notifying threads
    unsigned int shownPosition = 0;
    // Engine thread (binding) and destructor only.
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> classSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<unsigned int>> selectionSubscriber;
};

}  // namespace ZELK::UI
