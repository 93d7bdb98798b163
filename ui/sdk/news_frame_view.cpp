/*
 * Implements the two news promotion screens on one template. When a load starts, the shared part
 * binds the second button's visibility, the frame address and the close button to the model. It
 * reports each finished load to the model and builds the error page that PromotionFrameView steps
 * aside to. The framed form adds the check box's class, its label and the not-show-today command,
 * and writes a copy of its page for the error page. The model is reached through the weak
 * reference at each use, so each step is skipped once the model is gone. Both destructors drop the
 * subscriptions.
 */
#include "ui/sdk/news_frame_view.h"

#include "core/logger.h"
#include "core/string_util.h"
#include "ui/html_text.h"
#include "ui/javascript_command.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/tmp_page_writer.h"

#include <utility>

namespace ZELK::UI {
namespace {

// The error template is read from the screen's folder and stored under the second name with its
// language tag filled in. Both forms store it under the same name.
constexpr const char* kErrorTemplate = "zelk_error_embed_v2.html";
constexpr const char* kErrorEmbed = "zelk_error_embed_v2_Tmp.html";

template <typename Model>
std::vector<std::shared_ptr<Core::IHTTPRequest>> requestsOf(const std::weak_ptr<Model>& model) {
    std::vector<std::shared_ptr<Core::IHTTPRequest>> requests;
    WithModel(model, "NewsPromotionView requests", [&](Model& alive) { requests = alive.getRequestList(); });
    return requests;
}

// A null command, or one that cannot execute, is skipped without a log.
void runIfAble(ICommand* command) {
    if (command && command->canExcute()) command->excute();
}

}  // namespace

// ---- the shared form ----

template <typename Model>
NewsPromotionView<Model>::NewsPromotionView(std::weak_ptr<Model> model, Layout layout)
    : PromotionFrameView(layout.page, requestsOf(model)), model_(std::move(model)), layout_(layout) {
    makeHeaderByLanguage();
}

template <typename Model>
NewsPromotionView<Model>::~NewsPromotionView() {
    stopRecoveryWait();
    buttonSubscriber.reset();
    frameSubscriber.reset();
}

template <typename Model>
void NewsPromotionView<Model>::onLoadStartWebViewUI() {
    WithModel(model_, "NewsPromotionView::onLoadStartWebViewUI", [&](Model& alive) {
        // The framed form binds its check box first; on the full-screen form this call does
        // nothing.
        bindOwnElements(alive);
        // The subscriptions get only a weak reference to the screen.
        std::weak_ptr<ZELKWebViewUI> self = this->weak_from_this();
        // Copied by value into the callback, so the callback does not reach layout_ through the
        // screen.
        const std::string second = layout_.secondXPath;
        buttonSubscriber = Core::ChangeVariableSubscriber<bool>::create(
            alive.getSecondButtonVisible(),
            weakSubscription<bool>(self, "NewsPromotionView second button", [second](ZELKWebViewUI& view, bool shown) {
                // Example: shown = false sets style.visibility of the second button to "hidden".
                view.setElementProperty(make_javascriptXPathElement(second), shown ? "visible" : "hidden",
                                        "style.visibility");
            }));
        buttonSubscriber->update();
        frameSubscriber = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getFrameUrl(), weakSubscription<std::string>(self, "NewsPromotionView frame",
                                                               [](ZELKWebViewUI& view, const std::string& url) {
                                                                   view.setElementProperty(
                                                                       make_javascriptXPathElement(kFrameXPath), url,
                                                                       "src");
                                                               }));
        frameSubscriber->update();
        // Each click asks the model for its command then: nothing runs once the model is gone.
        bindModelCommand<Model>(*this, model_, &Model::getCloseCommand,
                                make_javascriptXPathElement(layout_.closeXPath), {},
                                "NewsPromotionView close");
    });
}

template <typename Model>
void NewsPromotionView<Model>::onLoadDoneWebViewUI() {
    WithModel(model_, "NewsPromotionView::onLoadDoneWebViewUI", [](Model& alive) { alive.onPageLoaded(); });
    // Each completed load restarts the recovery wait, after the model has been told about the
    // load.
    restartRecoveryWait();
}

template <typename Model>
void NewsPromotionView<Model>::goBackOrClose() {
    // Frame history comes first. The close message goes to the model only when there is nothing to
    // go back to, and the model's answer is ignored.
    if (this->isCanGoBack()) {
        this->goBack();
        return;
    }
    WithModel(model_, "NewsPromotionView close message",
              [](Model& alive) { (void)alive.onSchemeProcess(kCloseMessage); });
}

template <typename Model>
bool NewsPromotionView<Model>::onSchemeProcess(const std::string& url) {
    // Only "goback" is handled here, with the app scheme in any letter case. Every other message
    // goes to the model, and it counts as unhandled once the model is gone.
    const SchemeMessage app(url, SchemeRule::appAnyCase());
    if (app.isButton("goback")) {
        goBackOrClose();
        return true;
    }
    return LockOrFalse(model_, "NewsPromotionView::onSchemeProcess",
                       [&](Model& alive) { return alive.onSchemeProcess(url); });
}

template <typename Model>
std::shared_ptr<ZELKPromotionErrorPageView> NewsPromotionView<Model>::makeErrorPage() {
    // The framed form stores its page copy first, then the error template is written with the
    // layout's language tag. The error page gets the layout's paths, the delegate handle and the
    // clock. The full-screen form points its error page at its own page and passes no
    // second-button path.
    const TmpPageWriter writer(kFolder);
    WithModel(model_, "NewsPromotionView page copy", [&](Model& alive) { writeErrorPageCopy(alive); });
    writer.write(kErrorTemplate, kErrorEmbed, {{"{%lang%}", layout_.langTag()}});
    return std::make_shared<ZELKPromotionErrorPageView>(
        ZELKPromotionErrorPageView::Layout{layout_.errorPagePath, kErrorEmbed, layout_.errorFrameXPath,
                                           layout_.errorFirstXPath, layout_.errorSecondXPath},
        delegateHandle(), clock());
}

template <typename Model>
void NewsPromotionView<Model>::onClose() {
    // Runs the close command directly, without the click binding used for the page's close button.
    WithModel(model_, "NewsPromotionView::onClose", [](Model& alive) { runIfAble(alive.getCloseCommand()); });
}

template <typename Model>
void NewsPromotionView<Model>::onGoBack() {
    // Shown and taken under the frame's lock, closed after it: the recovery
    // wait can no longer restore the same page.
    if (auto errorPage = this->leaveErrorPage(false)) {
        Core::Logger::Log("NewsPromotionView: back from the error page");
        errorPage->close();
    }
    // Even after leaving the error page, back still goes to the frame's history before closing.
    goBackOrClose();
}

// Explicit instantiations for the two models; the header's extern declarations keep other files
// from instantiating the template again.
template class NewsPromotionView<IZELKNewsFrameModel>;
template class NewsPromotionView<IZELKNewsFullscreenModel>;

// ---- the framed form ----

ZELKNewsFrameView::ZELKNewsFrameView(std::weak_ptr<IZELKNewsFrameModel> frameModel)
    : NewsPromotionView(std::move(frameModel), Layout{kPage, kCloseXPath, kSecondXPath, kErrorPagePath,
                                                      kErrorFrameXPath, kCloseXPath, kErrorSecondXPath,
                                                      makeLocaleLangTag}) {}

// Runs before the shared destructor: it stops the recovery wait and drops the class subscription,
// and then the base destructor stops the wait again and drops the other two.
ZELKNewsFrameView::~ZELKNewsFrameView() {
    stopRecoveryWait();
    classSubscriber.reset();
}

void ZELKNewsFrameView::bindOwnElements(IZELKNewsFrameModel& alive) {
    // visible may be null. The subscription then gets a null variable and the label is left unset.
    auto visible = alive.getShowCheckBoxVisible();
    classSubscriber = Core::ChangeVariableSubscriber<bool>::create(
        visible, weakSubscription<bool>(weak_from_this(), "ZELKNewsFrameView frame class",
                                        [](ZELKWebViewUI& view, bool stopView) {
                                            view.setElementProperty(make_javascriptXPathElement(kFrameClassXPath),
                                                                    stopView ? "promotion_frame stop_view"
                                                                             : "promotion_frame",
                                                                    "className");
                                        }));
    classSubscriber->update();
    // The label is written only when the check box is visible at bind time. A later change of
    // visibility changes only the frame's class, not the label.
    if (visible && visible->getValue())
        setElementProperty(make_javascriptXPathElement(kLabelXPath), htmlEscape(alive.getShowCheckBoxLabel()),
                           "innerHTML");
    bindModelCommand<IZELKNewsFrameModel>(*this, model_, &IZELKNewsFrameModel::getNotShowTodayCommand,
                                          make_javascriptXPathElement(kCheckXPath), {},
                                          "ZELKNewsFrameView not-show-today");
}

void ZELKNewsFrameView::writeErrorPageCopy(IZELKNewsFrameModel& alive) {
    const TmpPageWriter writer(kFolder);
    // The copy starts from the template each time, so a hidden check box stores the template
    // unchanged. Example: visible with label "Hide today" puts the escaped label in place of
    // {%show_no_more_today%} and makes the frame class "promotion_frame stop_view".
    std::string page = writer.readTemplate("promotion_type_frame.html");
    auto visible = alive.getShowCheckBoxVisible();
    if (visible && visible->getValue()) {
        page = Core::StringUtil::replaceAll(page, "{%show_no_more_today%}", htmlEscape(alive.getShowCheckBoxLabel()));
        page = Core::StringUtil::replaceAll(page, "\"promotion_frame\"", "\"promotion_frame stop_view\"");
    }
    // Stored in the screen's folder under the name that the framed form's error page path names.
    writer.store("promotion_type_frameTmp.html", std::move(page));
}

void ZELKNewsFrameView::onNotShowToday() {
    WithModel(model_, "ZELKNewsFrameView::onNotShowToday",
              [](IZELKNewsFrameModel& alive) { runIfAble(alive.getNotShowTodayCommand()); });
}

// ---- the full-screen form ----

ZELKNewsFullscreenView::ZELKNewsFullscreenView(std::weak_ptr<IZELKNewsFullscreenModel> fullscreenModel)
    : NewsPromotionView(std::move(fullscreenModel), Layout{kPage, kCloseXPath, kSecondXPath, kPage, kFrameXPath,
                                                           kCloseXPath, "", makeShortLangTag}) {}

}  // namespace ZELK::UI
