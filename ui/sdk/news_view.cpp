/*
 * Builds a tabbed news page from the model. The constructor writes a filled copy of the page
 * template into the screen's folder, with one tab item and one pane per tab, plus a separate
 * banner page for each tab that has event banners. When a load starts, the screen binds the tab
 * clicks, the check box's class and label, the selected-tab variable and the close and
 * not-show-today commands. A tab click only sets the model's selected index; the subscription on
 * that variable swaps the tab icons and runs the tab command. A connection error writes an error
 * page into every pane that has no banners, and the retry message from such a page reloads that
 * tab's frame address.
 */
#include "ui/sdk/news_view.h"

#include "core/logger.h"
#include "ui/html_text.h"
#include "ui/javascript_command.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/own_command.h"
#include "ui/sdk/promotion_frame_view.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/tmp_page_writer.h"

#include <cstdint>
#include <utility>

namespace ZELK::UI {
namespace {

constexpr const char* kScreen = "ZELKNewsView";
constexpr const char* kPageTemplate = "promotion_frame.html";
constexpr const char* kEventTemplate = "event_banner.html";
constexpr const char* kErrorTemplate = "zelk_error_embed_v2.html";
// This is the address of the error template's retry link. Each written error page gets it extended
// with its tab position.
constexpr const char* kRetry = "zelkpromotion://retry";

// The value is cut to 32 bits and printed as unsigned, so a negative tab id shows as a large
// number: -1 becomes "4294967295".
std::string unsignedText(std::int64_t value) { return std::to_string(static_cast<std::uint32_t>(value)); }

// `insert` right after the first `marker`; a template without it stays as it
// is (logged), since the page has no place for the insert.
std::string insertAfter(std::string text, const std::string& marker, const std::string& insert,
                        const std::string& templateName) {
    // Only the first occurrence counts. Example: a marker of length 11 found at offset 10 puts the
    // insert at offset 21.
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) {
        Core::Logger::Log(std::string(kScreen) + ": " + templateName + " lacks " + marker + "; nothing inserted");
        return text;
    }
    text.insert(at + marker.size(), insert);
    return text;
}

// Model texts are plain text (titles) or addresses (icons, pictures, frames):
// escaped, so neither can end its attribute or add markup to the page.
std::string makeTabItemHTML(int position, const std::string& icon, const std::string& title, bool selected) {
    // The position is used both as data-index and as the pane id "tab-N", so tab N opens the pane
    // that buildNewsPage builds with the same index.
    const std::string index = std::to_string(position);
    return std::string(selected ? "<li class='nav-item'><a class='nav-link active show' data-index='"
                                : "<li class='nav-item'><a class='nav-link' data-index='") +
           index + "' data-toggle='tab' href='#tab-" + index + "'><div class='icon'><img src='" + htmlEscape(icon) +
           "' alt=''></div><span class='text'>" + htmlEscape(title) + "</span></a></li>";
}

std::string makeEventBannerItemHTML(const ZELKNewsEventBanner& banner, std::int32_t tabId, std::size_t n) {
    const std::string gift =
        banner.hasGift ? "<img src = '" + htmlEscape(banner.giftImage) + "' alt = '' class = 'mCS_img_loaded'>" : "";
    return "<li><img src = '" + htmlEscape(banner.bannerImage) +
           "' alt = '' class = 'mCS_img_loaded'><a href='zelksdk://?tab=" + unsignedText(tabId) + "&index=" +
           unsignedText(static_cast<std::int64_t>(n)) + "'></a><span class = 'gift_box'>" + gift + "</span></li>";
}

// Returns 0 when the model has no selected-index variable.
unsigned int selectedOf(IZELKNewsModel& model) {
    auto selected = model.getSelectedTabIndex();
    return selected ? selected->getValue() : 0u;
}

}  // namespace

// ---- the model's defaults ----

ZELKNewsModel::ZELKNewsModel()
    : closeCommand(makeOwnCommand(this, &ZELKNewsModel::onCloseButton, &ZELKNewsModel::canExcuteCloseButton)),
      notShowCommand(makeOwnCommand(this, &ZELKNewsModel::onCheckShowButton, &ZELKNewsModel::canNotShowButton)),
      tabCommand(makeOwnCommand(this, &ZELKNewsModel::onTabButton, &ZELKNewsModel::canExecuteTabButton)),
      showCheckBoxVisible(std::make_shared<Core::ObservableVariable<bool>>(false)),
      selectedTabIndex(std::make_shared<Core::ObservableVariable<unsigned int>>(0u)) {}

// Gets its own commands from the default constructor, then takes the other model's shared
// variables and data. Commands are never copied, so each copy's commands run its own operations.
ZELKNewsModel::ZELKNewsModel(const ZELKNewsModel& other) : ZELKNewsModel() { *this = other; }

ZELKNewsModel& ZELKNewsModel::operator=(const ZELKNewsModel& other) {
    showCheckBoxVisible = other.showCheckBoxVisible;
    selectedTabIndex = other.selectedTabIndex;
    tabList = other.tabList;
    eventBannerMap = other.eventBannerMap;
    frameUrlMap = other.frameUrlMap;
    requestList = other.requestList;
    return *this;
}

// By default no page message is handled.
bool ZELKNewsModel::onSchemeProcess(const std::string&) { return false; }

// ---- the screen ----

namespace {

// Read once at construction; an expired model gives no requests.
std::vector<std::shared_ptr<Core::IHTTPRequest>> requestsOf(const std::weak_ptr<IZELKNewsModel>& model) {
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requests;
    WithModel(model, "ZELKNewsView requests", [&](IZELKNewsModel& alive) { requests = alive.getRequestList(); });
    return requests;
}

}  // namespace

ZELKNewsView::ZELKNewsView(std::weak_ptr<IZELKNewsModel> newsModel)
    : ZELKWebViewUI(kPage, requestsOf(newsModel)), model(std::move(newsModel)) {
    WithModel(model, "ZELKNewsView page", [&](IZELKNewsModel& alive) {
        // shownPosition starts as the model's selection, so the first change of selection restores
        // the normal icon of the tab actually shown.
        shownPosition = selectedOf(alive);
        buildNewsPage(alive);
    });
    makeHeaderByLanguage();
}

ZELKNewsView::~ZELKNewsView() {
    selectionSubscriber.reset();
    classSubscriber.reset();
}

std::string ZELKNewsView::tabXPath(std::size_t position) {
    // XPath counts from 1 and the tab list from 0: position 0 is li[1]. The pane ids keep the
    // 0-based position.
    return indexedXPath("//*[@id=\"add_tabs\"]/li[", static_cast<long long>(position) + 1, "]");
}

std::string ZELKNewsView::tabIconXPath(std::size_t position) {
    return indexedXPath("//*[@id=\"add_tabs\"]/li[", static_cast<long long>(position) + 1, "]/a/div/img");
}

std::string ZELKNewsView::paneFrameXPath(std::size_t position) {
    return indexedXPath("//*[@id=\"tab-", static_cast<long long>(position), "\"]/iframe");
}

std::weak_ptr<ZELKNewsView> ZELKNewsView::weakSelf() {
    // Empty while the screen is not yet owned by a shared_ptr, as during construction.
    if (auto alive = weak_from_this().lock()) return std::static_pointer_cast<ZELKNewsView>(alive);
    return {};
}

void ZELKNewsView::buildNewsPage(IZELKNewsModel& alive) {
    const TmpPageWriter writer(kFolder);
    std::string page = writer.readTemplate(kPageTemplate);
    const std::vector<ZELKNewsTab> tabs = alive.getTabList();

    std::string items;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        // A tab is marked selected when its 0-based index equals the model's selection; a
        // selection past the list marks no tab.
        const bool selected = i == selectedOf(alive);
        items += makeTabItemHTML(static_cast<int>(i), selected ? tabs[i].selectedImage : tabs[i].normalImage,
                                 tabs[i].title, selected);
    }
    page = insertAfter(std::move(page), kTabsMarker, items, kPageTemplate);

    const auto banners = alive.getEventBannerMap();
    const auto frames = alive.getFrameUrlMap();
    std::string panes;
    // Counts only the tabs with banners, so the files are event_banner0.html, event_banner1.html
    // and so on, in tab order, whatever the tabs' positions.
    std::size_t eventPage = 0;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const std::string position = std::to_string(static_cast<int>(i));
        panes += i == selectedOf(alive) ? "<div class='tab-pane active show' id='tab-" + position + "'>"
                                        : "<div class='tab-pane' id='tab-" + position + "'>";
        const std::int32_t tabId = tabs[i].tabId;
        // A tab with banners gets a local banner page even if it also has a frame address. A tab
        // with neither gets an empty pane.
        if (auto events = banners.find(tabId); events != banners.end()) {
            const std::string eventName = "event_banner" + std::to_string(eventPage) + ".html";
            panes += "<iframe src='" + eventName + "' frameborder='0' scrolling='auto'></iframe>";
            std::string list;
            for (std::size_t n = 0; n < events->second.size(); ++n)
                list += "<ul class='event_banner'>" + makeEventBannerItemHTML(events->second[n], tabId, n) + "</ul>";
            // Each banner is its own list, and all of them go after the marker in a fresh copy of
            // the banner template.
            writer.store(eventName, insertAfter(writer.readTemplate(kEventTemplate), kEventMarker, list, kEventTemplate));
            ++eventPage;
        } else if (auto frame = frames.find(tabId); frame != frames.end()) {
            panes += "<iframe class='iframe' src='" + htmlEscape(frame->second) +
                     "' frameborder='0' scrolling='auto'></iframe>";
        }
        panes += "</div>";
    }
    page = insertAfter(std::move(page), kPanesMarker, panes, kPageTemplate);
    // The page is stored under the template's temporary name even when a marker was missing; that
    // part is then simply left out.
    writer.store(TmpPageWriter::tmpName(kPageTemplate), std::move(page));
}

void ZELKNewsView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKNewsView::onLoadStartWebViewUI", [&](IZELKNewsModel& alive) {
        const std::weak_ptr<ZELKNewsView> self = weakSelf();
        const std::size_t tabCount = alive.getTabList().size();
        for (std::size_t i = 0; i < tabCount; ++i) {
            const auto position = static_cast<unsigned int>(i);
            // Each tab gets one click binding by its 1-based XPath. The binding holds the screen
            // weakly, so a click after the screen is gone does nothing.
            bindCommandWithXPath(nullptr, tabXPath(i), [self, position] {
                Guarded("ZELKNewsView tab click", [&] {
                    if (auto view = self.lock()) view->selectTab(position);
                });
            });
        }

        auto visible = alive.getShowCheckBoxVisible();
        classSubscriber = Core::ChangeVariableSubscriber<bool>::create(
            visible, weakSubscription<bool>(self, "ZELKNewsView frame class",
                                            [](ZELKNewsView& view, bool stopView) { view.setFrameClass(stopView); }));
        classSubscriber->update();
        // The label is written only when the check box is visible at bind time; later visibility
        // changes only alter the frame's class.
        if (visible && visible->getValue())
            setElementProperty(make_javascriptXPathElement(kLabelXPath), htmlEscape(alive.getShowCheckBoxLabel()),
                               "innerHTML");

        // The function reaches the model weakly: a strong reference here
        // would keep a model that holds this screen's reference alive for good.
        selectionSubscriber = Core::ChangeVariableSubscriber<unsigned int>::create(
            alive.getSelectedTabIndex(),
            weakSubscription<unsigned int>(self, "ZELKNewsView selection", [](ZELKNewsView& view, unsigned int position) {
                WithModel(view.model, "ZELKNewsView selection",
                          [&](IZELKNewsModel& current) { view.onSelectedTabChanged(position, current); });
            }));
        selectionSubscriber->update();

        // Each click asks the model for its command then: nothing runs once the model is gone.
        bindModelCommand<IZELKNewsModel>(*this, model, &IZELKNewsModel::getCloseCommand,
                                         make_javascriptXPathElement(kCloseXPath), {}, "ZELKNewsView close");
        bindModelCommand<IZELKNewsModel>(*this, model, &IZELKNewsModel::getNotShowTodayCommand,
                                         make_javascriptXPathElement(kCheckXPath), {},
                                         "ZELKNewsView not-show-today");
    });
}

void ZELKNewsView::setFrameClass(bool stopView) {
    setElementProperty(make_javascriptXPathElement(kFrameClassXPath),
                       stopView ? "promotion_frame stop_view" : "promotion_frame", "className");
}

// Only sets the variable. The icon swap and the tab command follow through the selection
// subscription.
void ZELKNewsView::selectTab(unsigned int position) {
    WithModel(model, "ZELKNewsView::selectTab", [&](IZELKNewsModel& alive) {
        if (auto selected = alive.getSelectedTabIndex()) selected->setValue(position);
    });
}

void ZELKNewsView::onSelectedTabChanged(unsigned int position, IZELKNewsModel& alive) {
    const std::vector<ZELKNewsTab> tabs = alive.getTabList();
    // A position past the tab list is logged and dropped: no icon changes and the tab command does
    // not run.
    if (position >= tabs.size()) {
        Core::Logger::Log(std::string(kScreen) + ": selected tab " + std::to_string(position) + " of " +
                          std::to_string(tabs.size()) + " tabs ignored");
        return;
    }
    {
        // The mutex covers reading and writing shownPosition together with both icon writes, as
        // one step for changes notified on different threads.
        std::lock_guard<std::mutex> lock(selectionMutex_);
        // shownPosition is past the list when the tab list has shrunk; then only the new icon is
        // set.
        if (shownPosition < tabs.size())
            setElementProperty(make_javascriptXPathElement(tabIconXPath(shownPosition)),
                               tabs[shownPosition].normalImage, "src");
        setElementProperty(make_javascriptXPathElement(tabIconXPath(position)), tabs[position].selectedImage, "src");
        shownPosition = position;
    }
    // The tab command runs after the icons change and outside the lock.
    if (ICommand* tabCommand = alive.getTabCommand()) tabCommand->excute();
}

void ZELKNewsView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKNewsView::onLoadDoneWebViewUI", [](IZELKNewsModel& alive) { alive.onPageLoaded(); });
}

void ZELKNewsView::onLoadError(int errorCode) {
    // Only codes -105 and -106 write error pages; every other code is ignored.
    if (errorCode != -105 && errorCode != -106) return;
    WithModel(model, "ZELKNewsView::onLoadError", [&](IZELKNewsModel& alive) { writeErrorPages(alive); });
}

void ZELKNewsView::writeErrorPages(IZELKNewsModel& alive) {
    const auto banners = alive.getEventBannerMap();
    const std::vector<ZELKNewsTab> tabs = alive.getTabList();
    const std::string lang = makeShortLangTag();
    const TmpPageWriter writer(kFolder);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (banners.count(tabs[i].tabId) != 0) continue;
        const std::string position = std::to_string(i);
        const std::string name = "zelk_error_embed_v2_" + position + ".html";
        writer.write(kErrorTemplate, name,
                     {{kRetry, std::string(kRetry) + "?tab=" + position}, {"{%lang%}", lang}});
        // Points the tab's pane frame at the error page just written.
        setElementProperty(make_javascriptXPathElement(paneFrameXPath(i)), name, "src");
    }
    Core::Logger::Log(std::string(kScreen) + ": network error, error pages written for the remote tabs");
}

bool ZELKNewsView::onSchemeProcess(const std::string& url) {
    // The app scheme is checked first, in any letter case. "goback" goes back in history or closes
    // the screen, and any other app message goes to the model.
    const SchemeMessage app(url, SchemeRule::appAnyCase());
    if (app.accepted()) {
        if (app.isButton("goback")) {
            if (isCanGoBack()) goBack();
            else close();
            return true;
        }
        return LockOrFalse(model, "ZELKNewsView::onSchemeProcess",
                           [&](IZELKNewsModel& alive) { return alive.onSchemeProcess(url); });
    }
    const SchemeMessage promotion(
        url, SchemeRule{"zelkpromotion", LetterCase::Ignore, "", LetterCase::Ignore, LetterCase::Ignore});
    // A retry message has the scheme zelkpromotion and the host "retry", letter case ignored.
    // While the model lives it is handled even with a bad tab value; once the model is gone it
    // falls through to the call below, which then returns false.
    if (promotion.accepted() && sameText(promotion.url().getHost(), "retry", LetterCase::Ignore)) {
        bool handled = false;
        WithModel(model, "ZELKNewsView retry", [&](IZELKNewsModel& alive) {
            handled = true;
            reloadTabFrame(alive, promotion.value("tab"));
        });
        if (handled) return true;
    }
    return LockOrFalse(model, "ZELKNewsView::onSchemeProcess",
                       [&](IZELKNewsModel& alive) { return alive.onSchemeProcess(url); });
}

void ZELKNewsView::reloadTabFrame(IZELKNewsModel& alive, const std::string& tabText) {
    const int position = parseIndex(tabText);
    const std::vector<ZELKNewsTab> tabs = alive.getTabList();
    // A position that is negative or past the tab list is logged only by its text's length and
    // ignored.
    if (position < 0 || static_cast<std::size_t>(position) >= tabs.size()) {
        Core::Logger::Log(std::string(kScreen) + ": retry for no tab (" + std::to_string(tabText.size()) +
                          "-byte position, " + std::to_string(tabs.size()) + " tabs) ignored");
        return;
    }
    const auto frames = alive.getFrameUrlMap();
    const auto frame = frames.find(tabs[static_cast<std::size_t>(position)].tabId);
    // A tab without a frame address has nothing to reload, so its pane keeps what it shows.
    if (frame == frames.end()) return;
    setElementProperty(make_javascriptXPathElement(paneFrameXPath(static_cast<std::size_t>(position))), frame->second,
                       "src");
}

}  // namespace ZELK::UI
