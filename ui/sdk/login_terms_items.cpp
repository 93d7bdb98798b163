/*
 * Builds and answers the two sub-pages the log-in item pushes. The terms page is compiled from its
 * template at construction, with the title escaped and the text kept as markup. The sign-up page
 * loads the request it takes from its model once, at construction. Each onSchemeProcess parses the
 * page message against a scheme rule.
 */
#include "ui/sdk/login_terms_items.h"

#include "ui/html_text.h"
#include "ui/localized_page.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/safe_opener.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/sdk_page.h"

namespace ZELK::UI {
namespace {

std::shared_ptr<Core::IHTTPRequest> signUpRequest(const std::weak_ptr<IZELKSignUpViewModel>& model) {
    std::shared_ptr<Core::IHTTPRequest> request;
    // A released or throwing model leaves the request empty; the failure is logged and not thrown
    // out of the constructor.
    WithModel(model, "ZELKSignUpView", [&](IZELKSignUpViewModel& alive) { request = alive.getRequest(); });
    return request;
}

}  // namespace

std::string getLoginPopupPath() {
    return sdkPageFolder("login_popup").string();
}

std::string makeTermsHTML(const char* title, const char* contents) {
    Core::ZELKJson values = languageBindObject();
    values["terms_title"] = Core::ZELKJson(htmlEscape(title ? title : ""));
    values["terms_contents"] = Core::ZELKJson(std::string(contents ? contents : ""));
    return compileSdkTemplate("login_popup", "term_popup_2.html", values).html;
}

ZELKLoginTermsView::ZELKLoginTermsView(const char* title, const char* contents, ZELKWebViewUIItemDelegate* root,
                                       IZELKWebViewJavascriptController* controller)
    : ZELKBaseWebViewUIItem(std::string_view(makeTermsHTML(title, contents)), getLoginPopupPath(), root, controller) {}

bool ZELKLoginTermsView::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, SchemeRule::appAnyCase());
    if (!message.isButton("back")) return false;
    logSchemeMessage("ZELKLoginTermsView", message, "back");
    ZELKWebViewUIItemDelegate* root = getItemDelegate();
    // The root is copied before popping because popping may destroy this item; nothing after it
    // touches members.
    Guarded("ZELKLoginTermsView::onSchemeProcess", [root] { root->popItem(); });  // may destroy this item
    return true;
}

ZELKSignUpView::ZELKSignUpView(std::weak_ptr<IZELKSignUpViewModel> model, ZELKWebViewUIItemDelegate* root,
                               IZELKWebViewJavascriptController* controller)
    : ZELKBaseWebViewUIItem(signUpRequest(model), root, controller) {}

bool ZELKSignUpView::onSchemeProcess(const std::string& url) {
    bool answer = false;
    // Guarded keeps exceptions from answerMessage off the engine thread; a throw leaves the answer
    // false.
    Guarded("ZELKSignUpView::onSchemeProcess", [&] { answer = answerMessage(url); });
    return answer;
}

bool ZELKSignUpView::answerMessage(const std::string& url) {
    const SchemeMessage app(url, SchemeRule::appExact());
    if (app.isButton("showlogin")) {
        logSchemeMessage("ZELKSignUpView", app, "back to the log-in form");
        getItemDelegate()->popItem();  // may destroy this item
        return true;
    }
    // Tried only after the showlogin test fails; a message that matches neither rule goes on to
    // the page.
    const SchemeMessage open(url, SchemeRule{"zelk", LetterCase::Exact, "openbrowser", LetterCase::Exact, LetterCase::Exact});
    if (!open.accepted()) return false;
    // SafeOpener decides whether the decoded address is opened; the message counts as handled
    // either way.
    const bool opened = SafeOpener::open(open.decoded("url"), "ZELKSignUpView");
    logSchemeMessage("ZELKSignUpView", open, opened ? "opened" : "not opened");
    return true;
}

}  // namespace ZELK::UI
