/*
 * Holds the promotion banner's model base class and its screen. ZELKBannerModel keeps each value
 * in a shared observable variable and wires its four commands to overridable operations.
 * ZELKBannerView loads its page with the model's request list. When loading starts, it subscribes
 * to each variable and binds command wrappers to page elements, so each change to a model value
 * becomes a change to a page property. The view reaches the model only through a weak pointer. For
 * errors it writes a temporary copy of its page that shows the current layout.
 */
#include "ui/sdk/banner_view.h"

#include "ui/javascript_command.h"
#include "ui/sdk/follow_variable.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/own_command.h"
#include "ui/sdk/tmp_page_writer.h"

#include <cstdio>

namespace ZELK::UI {
namespace {

constexpr const char* kFolder = "promotion_banner/html";
constexpr const char* kPageFile = "comprehensive_banner.html";
constexpr const char* kErrorCopyFile = "comprehensive_banner_error.html";
// The error copy's page path: kFolder plus kErrorCopyFile's name without ".html".
constexpr const char* kErrorCopyPage = "promotion_banner/html/comprehensive_banner_error";
constexpr const char* kEmbedFile = "zelk_error_embed.html";
// The background pictures behind frame 1, landscape and portrait; makeErrorPage swaps the same two
// names inside the page copy.
constexpr const char* kLandscapePicture = "../img/bg_iframe.png";
constexpr const char* kPortraitPicture = "../img/bg_iframe_port.png";

// Reads the request list once for the constructor; an expired model or a null variable gives an
// empty list.
IZELKBannerModel::RequestList requestsOf(const std::weak_ptr<IZELKBannerModel>& model) {
    IZELKBannerModel::RequestList requests;
    WithModel(model, "ZELKBannerView", [&](IZELKBannerModel& alive) {
        if (auto list = alive.getRequestList()) requests = list->getValue();
    });
    return requests;
}

JavascriptElementDescriptor element(const char* xpath) { return make_javascriptXPathElement(xpath); }

// %f always prints six decimals, so 1.5f gives "aspect-ratio:1.500000;". Even the largest float
// needs fewer than 50 characters, which fits in 64.
std::string aspectRatioStyle(float ratio) {
    char number[64];
    std::snprintf(number, sizeof number, "%f", static_cast<double>(ratio));
    return std::string("aspect-ratio:") + number + ";";
}

}  // namespace

// ---- the exported model part ----

namespace {

template <typename T>
std::shared_ptr<Core::ObservableVariable<T>> variable(T initial) {
    return std::make_shared<Core::ObservableVariable<T>>(std::move(initial));
}

}  // namespace

// The commands are made from this object's own member functions and predicates; the copy
// operations below never replace them.
ZELKBannerModel::ZELKBannerModel()
    : closeCommand(makeOwnCommand(this, &ZELKBannerModel::onCloseButton, &ZELKBannerModel::canExcuteClose)),
      closeLinkButtonCommand(
          makeOwnCommand(this, &ZELKBannerModel::onCloseLinkButton, &ZELKBannerModel::canExcuteCloseLinkButton)),
      notShowTodayCommand(makeOwnCommand(this, &ZELKBannerModel::onNotShowButton, &ZELKBannerModel::canNotShowButton)),
      imageButtonCommand(
          makeOwnCommand(this, &ZELKBannerModel::onImageButton, &ZELKBannerModel::canClickImageButton)),
      bannerText(variable<std::string>("")),
      bannerTitle(variable<std::string>("")),
      imageUrl(variable<std::string>("")),
      textVisible(variable(true)),
      showFrame(variable(false)),
      frameUrl(variable<std::string>("")),
      secondFrameUrl(variable<std::string>("")),
      requestList(variable(RequestList())),
      bannerType(variable(Landscape)),
      aspectRatio(variable(0.0f)),
      landingUrl(variable<std::string>("")),
      notShowToday(variable(false)) {}

// Delegates to the default constructor first, so the copy makes its own commands; operator= then
// takes the other object's variables.
ZELKBannerModel::ZELKBannerModel(const ZELKBannerModel& other) : ZELKBannerModel() { *this = other; }

// Each of the twelve variable pointers is copied rather than its value, and none of the four
// command pointers is touched.
ZELKBannerModel& ZELKBannerModel::operator=(const ZELKBannerModel& other) {
    bannerText = other.bannerText;
    bannerTitle = other.bannerTitle;
    imageUrl = other.imageUrl;
    textVisible = other.textVisible;
    showFrame = other.showFrame;
    frameUrl = other.frameUrl;
    secondFrameUrl = other.secondFrameUrl;
    requestList = other.requestList;
    bannerType = other.bannerType;
    aspectRatio = other.aspectRatio;
    landingUrl = other.landingUrl;
    notShowToday = other.notShowToday;
    return *this;
}

bool ZELKBannerModel::canClickImageButton() { return true; }
bool ZELKBannerModel::canExcuteClose() { return true; }
bool ZELKBannerModel::canExcuteCloseLinkButton() { return true; }
bool ZELKBannerModel::canNotShowButton() { return true; }
std::string ZELKBannerModel::getNotShowLabel() { return {}; }
bool ZELKBannerModel::onSchemeProcess(const std::string&) { return false; }

// ---- the screen ----

ZELKBannerView::ZELKBannerView(std::weak_ptr<IZELKBannerModel> bannerModel)
    : PromotionFrameView(kPage, requestsOf(bannerModel)), model(std::move(bannerModel)) {
    // Each wrapper is built from the weak model and a getter, not from the command itself.
    closeCommand = makeModelCommand(model, &IZELKBannerModel::getCloseCommand, "ZELKBannerView close");
    notShowTodayCommand =
        makeModelCommand(model, &IZELKBannerModel::getNotShowTodayCommand, "ZELKBannerView not-show-today");
    imageButtonCommand = makeModelCommand(model, &IZELKBannerModel::getImageButtonCommand, "ZELKBannerView picture");
    makeHeaderByLanguage();
}

ZELKBannerView::~ZELKBannerView() {
    // Stops the recovery wait first, then drops the subscriptions in exactly the reverse of the
    // order onLoadStartWebViewUI creates them.
    stopRecoveryWait();
    secondFrameUrlSubscriber.reset();
    bannerTitleSubscriber.reset();
    bannerTextSubscriber.reset();
    textVisibleSubscriber.reset();
    imageUrlSubscriber.reset();
    frameUrlSubscriber.reset();
    showFrameSubscriber.reset();
    bannerTypeSubscriber.reset();
    requestListSubscriber.reset();
}

void ZELKBannerView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKBannerView::onLoadStartWebViewUI", [&](IZELKBannerModel& alive) {
        // Every load start makes the subscriptions anew and replaces those of an earlier load. The
        // request list is the only subscription given false as the last argument; the constructor
        // has already used its value.
        requestListSubscriber = followVariable(
            *this, alive.getRequestList(), "ZELKBannerView requests",
            [](ZELKBannerView& view, const IZELKBannerModel::RequestList& requests) { view.setRequestList(requests); },
            false);
        // The type is followed before show-frame, frame and picture; when they apply, those read
        // the current type or show-frame value back from the model.
        bannerTypeSubscriber = followVariable(
            *this, alive.getBannerType(), "ZELKBannerView type",
            [](ZELKBannerView& view, const IZELKBannerModel::BannerType& type) { view.applyBannerType(type); }, true);
        showFrameSubscriber = followVariable(
            *this, alive.getShowFrame(), "ZELKBannerView show frame",
            [](ZELKBannerView& view, const bool& show) { view.applyShowFrame(show); }, true);
        frameUrlSubscriber = followVariable(
            *this, alive.getFrameUrl(), "ZELKBannerView frame",
            [](ZELKBannerView& view, const std::string& url) { view.setElementProperty(element(kFrameXPath), url, "src"); },
            true);
        imageUrlSubscriber = followVariable(
            *this, alive.getImageUrl(), "ZELKBannerView picture",
            [](ZELKBannerView& view, const std::string& url) { view.applyImageUrl(url); }, true);
        textVisibleSubscriber = followVariable(
            *this, alive.getTextVisible(), "ZELKBannerView text visible",
            [](ZELKBannerView& view, const bool& visible) {
                view.setElementProperty(element(kTextListXPath), visible ? "visible" : "hidden", "style.visibility");
            },
            true);
        bannerTextSubscriber = followVariable(
            *this, alive.getBannerText(), "ZELKBannerView text",
            [](ZELKBannerView& view, const std::string& text) {
                view.setElementProperty(element(kTextXPath), text, "innerHTML");
            },
            true);
        bannerTitleSubscriber = followVariable(
            *this, alive.getBannerTitle(), "ZELKBannerView title",
            [](ZELKBannerView& view, const std::string& text) {
                view.setElementProperty(element(kTitleXPath), text, "innerHTML");
            },
            true);
        // The label is read once per load and is not followed, so a later change appears only
        // after the next load.
        setElementProperty(element(kCheckLabelXPath), alive.getNotShowLabel(), "innerHTML");
        // Close is bound twice to the same command: here to block one's button, and at the end to
        // block two's.
        bindCommand(closeCommand, element(kCloseXPath), {});
        bindCommand(imageButtonCommand, element(kPictureXPath), {});
        bindCommand(notShowTodayCommand, element(kCheckLabelXPath), {});
        secondFrameUrlSubscriber = followVariable(
            *this, alive.getSecondFrameUrl(), "ZELKBannerView second frame",
            [](ZELKBannerView& view, const std::string& url) {
                view.setElementProperty(element(kSecondFrameXPath), url, "src");
            },
            true);
        bindCommand(closeCommand, element(kSecondCloseXPath), {});
    });
}

// Shows one block and hides the other, then clears the frame address of the hidden block so that
// its frame subscription unloads it.
void ZELKBannerView::applyBannerType(IZELKBannerModel::BannerType type) {
    const char* shownClass = nullptr;
    switch (type) {
        // Landscape trace: block two is hidden, block one is shown with class "banner tb land",
        // and secondFrameUrl is set to "".
        case IZELKBannerModel::Landscape: shownClass = "banner tb land"; break;
        case IZELKBannerModel::Portrait: shownClass = "banner tb port"; break;
        case IZELKBannerModel::LinkFrame:
            setElementProperty(element(kFirstBlockXPath), "hidden", "style.visibility");
            setElementProperty(element(kSecondBlockXPath), "visible", "style.visibility");
            // The hidden layout's frame is unloaded through its subscription.
            WithModel(model, "ZELKBannerView::applyBannerType", [](IZELKBannerModel& alive) {
                if (auto url = alive.getFrameUrl()) url->setValue("");
            });
            return;
        // Any other value leaves the page unchanged.
        default: return;
    }
    setElementProperty(element(kSecondBlockXPath), "hidden", "style.visibility");
    setElementProperty(element(kFirstBlockXPath), "visible", "style.visibility");
    setElementProperty(element(kFirstBlockXPath), shownClass, "className");
    WithModel(model, "ZELKBannerView::applyBannerType", [](IZELKBannerModel& alive) {
        if (auto url = alive.getSecondFrameUrl()) url->setValue("");
    });
}

IZELKBannerModel::BannerType ZELKBannerView::currentType() const {
    // -1 matches none of the three types, so comparisons treat a missing model or variable as no
    // layout.
    auto type = static_cast<IZELKBannerModel::BannerType>(-1);
    WithModel(model, "ZELKBannerView type", [&](IZELKBannerModel& alive) {
        if (auto variable = alive.getBannerType()) type = variable->getValue();
    });
    return type;
}

void ZELKBannerView::applyShowFrame(bool show) {
    const IZELKBannerModel::BannerType type = currentType();
    // Frame 1 shows only in the two card layouts; in LinkFrame, or without a model, it is hidden
    // and emptied.
    if (show && (type == IZELKBannerModel::Landscape || type == IZELKBannerModel::Portrait)) {
        setElementProperty(element(kFrameXPath), "visible", "style.visibility");
        // The picture becomes frame 1's background, in place of the model's image URL.
        setElementProperty(element(kPictureXPath),
                           type == IZELKBannerModel::Portrait ? kPortraitPicture : kLandscapePicture, "src");
        float ratio = 0;
        WithModel(model, "ZELKBannerView aspect ratio", [&](IZELKBannerModel& alive) {
            if (auto variable = alive.getAspectRatio()) ratio = variable->getValue();
        });
        // A ratio of 0 leaves the style alone, which includes the case of no model or no variable;
        // 1.5 sets "aspect-ratio:1.500000;".
        if (ratio != 0) setElementProperty(element(kPictureXPath), aspectRatioStyle(ratio), "style");
        return;
    }
    setElementProperty(element(kFrameXPath), "hidden", "style.visibility");
    // Emptying src unloads frame 1 as well as hiding it.
    setElementProperty(element(kFrameXPath), "", "src");
}

void ZELKBannerView::applyImageUrl(const std::string& url) {
    bool showFrame = false;
    WithModel(model, "ZELKBannerView picture", [&](IZELKBannerModel& alive) {
        if (auto variable = alive.getShowFrame()) showFrame = variable->getValue();
    });
    // While frame 1 shows, an image URL change is not applied to the picture.
    if (!showFrame) setElementProperty(element(kPictureXPath), url, "src");
}

// Each finished load restarts PromotionFrameView's recovery wait.
void ZELKBannerView::onLoadDoneWebViewUI() { restartRecoveryWait(); }

bool ZELKBannerView::onSchemeProcess(const std::string& url) {
    // Every page message goes to the model unfiltered; without a live model, LockOrFalse supplies
    // the answer.
    return LockOrFalse(model, "ZELKBannerView::onSchemeProcess",
                       [&](IZELKBannerModel& alive) { return alive.onSchemeProcess(url); });
}

std::string ZELKBannerView::refreshScript() const {
    if (model.expired()) return {};
    return currentType() == IZELKBannerModel::LinkFrame ? kSecondFrameRefreshScript : kRefreshScript;
}

std::shared_ptr<ZELKPromotionErrorPageView> ZELKBannerView::makeErrorPage() {
    std::string label;
    WithModel(model, "ZELKBannerView error page", [&](IZELKBannerModel& alive) { label = alive.getNotShowLabel(); });
    const IZELKBannerModel::BannerType type = currentType();
    const bool linkFrame = type == IZELKBannerModel::LinkFrame;

    // A copy of the page that shows the current layout without the bindings.
    TmpPageWriter::Replacements reveal;
    // For the card layouts, the copy removes the hidden styles from block one, frame 1, the check
    // label and the button, and fills the label placeholder. Each search string must match the
    // page file's text exactly, including the double space before class="check".
    if (!linkFrame)
        reveal = {{"div class=\"banner tb\" style=\"visibility: hidden;\"", "div class=\"banner tb\""},
                  {"id=\"iframe1\" style=\"visibility: hidden;\"", "id=\"iframe1\""},
                  {"style=\"visibility: hidden;\"  class=\"check\"", "class=\"check\""},
                  {"style=\"visibility: hidden;\" type=\"button\"", "type=\"button\""},
                  {"{%label_check%}", label}};
    // Portrait also swaps in the portrait background picture. LinkFrame gets only the reveal of
    // its link_frame block, so block one stays hidden in its copy.
    if (type == IZELKBannerModel::Portrait)
        reveal.push_back({"img src=\"../img/bg_iframe.png\"", "img src=\"../img/bg_iframe_port.png\""});
    else if (linkFrame)
        reveal.push_back({"div class=\"link_frame\" style=\"visibility: hidden;\"", "div class=\"link_frame\""});
    // The page copy is written as kErrorCopyFile in kFolder, which kErrorCopyPage names. The embed
    // file gets a name from tmpName, with the locale tag in its "{%lang%}" placeholder.
    const TmpPageWriter writer(kFolder);
    writer.write(kPageFile, kErrorCopyFile, reveal);

    const std::string embed = TmpPageWriter::tmpName(kEmbedFile);
    writer.write(kEmbedFile, embed, {{"{%lang%}", makeLocaleLangTag()}});
    // The error page gets the frame and close button of the current layout; it gets the same
    // not-show-today element for every layout.
    return std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{kErrorCopyPage, embed, linkFrame ? kSecondFrameXPath : kFrameXPath,
                                           linkFrame ? kSecondCloseXPath : kCloseXPath, kErrorNotShowTodayXPath},
        delegateHandle(), clock());
}

void ZELKBannerView::onClose() {
    // The close command runs only when it can; without a model nothing runs.
    WithModel(model, "ZELKBannerView::onClose", [](IZELKBannerModel& alive) {
        if (alive.getCloseCommand().canExcute()) alive.getCloseCommand().excute();
    });
}

void ZELKBannerView::onNotShowToday() {
    // As onClose, for the not-show-today command.
    WithModel(model, "ZELKBannerView::onNotShowToday", [](IZELKBannerModel& alive) {
        if (alive.getNotShowTodayCommand().canExcute()) alive.getNotShowTodayCommand().excute();
    });
}

}  // namespace ZELK::UI
