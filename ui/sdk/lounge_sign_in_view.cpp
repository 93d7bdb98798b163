/*
 * Drives two Lounge sign-in screens from weakly held models. The provider screen sends the model's
 * providers to the page as one initIdpList call when loading finishes, then tells the model the
 * page is loaded. Each page message is parsed once, matched to a button name, and handled by the
 * live model through LockOrFalse; a model that is gone leaves the message unhandled. The finish
 * screen is made only through create and clears cookies while it is being built.
 */
#include "ui/sdk/lounge_sign_in_view.h"

#include "ui/javascript_literal.h"
#include "ui/localized_page.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/member_page_support.h"
#include "ui/sdk/safe_opener.h"
#include "ui/sdk/scheme_message.h"

namespace ZELK::UI {
namespace {

// Serves as both the log tag and the caller name given to SafeOpener.
constexpr const char* kScreen = "ZELKLoungeShowSignInView";

// Runs the command when it can run; false otherwise.
bool runIfAllowed(ICommand& command) {
    // A command that cannot run answers false, so the message is logged as not handled.
    if (!command.canExcute()) return false;
    command.excute();
    return true;
}

}  // namespace

// The page path is resolved for the UI language at construction, and the model is only ever held
// weakly.
ZELKLoungeShowSignInView::ZELKLoungeShowSignInView(std::weak_ptr<IZELKLoungeShowSignInModel> signInModel)
    : ZELKWebViewUI(getLocalizedHTMLPath(kPage)), model(std::move(signInModel)) {}

std::string ZELKLoungeShowSignInView::idpListScript(bool checkBoxVisible, bool autoLoginChecked,
                                                    const std::vector<ZELKIdpItem>& providers) {
    // For two providers A and B the list reads [{'name':'A', 'img':'a'},{'name':'B', 'img':'b'}].
    // An empty list gives "[]".
    std::string list = "[";
    for (std::size_t i = 0; i < providers.size(); ++i) {
        if (i > 0) list += ",";
        list += "{'name':'" + singleQuotedBody(providers[i].name) + "', 'img':'" +
                singleQuotedBody(providers[i].image) + "'}";
    }
    list += "]";
    // The list was already escaped item by item, so it goes in raw. The str(")") call closes the
    // call.
    return JsCall("initIdpList").boolean(checkBoxVisible).boolean(autoLoginChecked).raw(list).str(")");
}

void ZELKLoungeShowSignInView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKLoungeShowSignInView::onLoadDoneWebViewUI", [&](IZELKLoungeShowSignInModel& alive) {
        // The list is sent before onPageLoaded, so the model hears of the load only once the
        // providers are on the page.
        callScript(idpListScript(alive.isCheckBoxVisible(), alive.isAutoLoginChecked(), alive.getIdpList()));
        alive.onPageLoaded();
    });
}

bool ZELKLoungeShowSignInView::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, SchemeRule::appAnyCase());
    // A message outside the scheme is refused before anything is logged.
    if (!message.accepted()) return false;
    bool handled = false;
    if (message.isButton("close")) {
        handled = LockOrFalse(model, kScreen, [](IZELKLoungeShowSignInModel& alive) {
            return runIfAllowed(alive.getCloseCommand());
        });
    } else if (message.isButton("agree_info")) {
        handled = LockOrFalse(model, kScreen, [](IZELKLoungeShowSignInModel& alive) {
            // It answers true whenever the model is alive, whether or not SafeOpener opens the
            // address.
            SafeOpener::open(alive.getAgreeInfoUrl().toString(), kScreen);
            return true;
        });
    } else if (message.isButton("ok")) {
        // Absent: the first provider. Anything but a plain non-negative
        // number selects nothing (never a provider picked by accident).
        const std::string text = message.value("selectedIndex");
        const int position = text.empty() ? 0 : parseIndex(text);
        handled = LockOrFalse(model, kScreen, [&](IZELKLoungeShowSignInModel& alive) {
            // The state is compared ignoring letter case, so "FALSE" also blocks the choice. The
            // message is still answered true.
            if (alive.isCheckBoxVisible() && sameText(message.value("checkState"), "false", LetterCase::Ignore))
                return true;
            if (position < 0) {
                logSchemeMessage(kScreen, message, "selectedIndex is not a position, nothing selected");
                return true;
            }
            // The position is passed through unchecked; the model checks its range.
            alive.onSelectIdp(position);
            return true;
        });
    } else if (message.isButton("check_auto_login")) {
        handled = LockOrFalse(model, kScreen, [](IZELKLoungeShowSignInModel& alive) {
            return runIfAllowed(alive.getAutoLoginCommand());
        });
    }
    // Each accepted message is logged, and so is an unknown button, which leaves handled false.
    logSchemeMessage(kScreen, message, handled ? "handled" : "not handled");
    return handled;
}

std::shared_ptr<ZELKLoungeSignInFinishView> ZELKLoungeSignInFinishView::create(
    std::weak_ptr<IZELKLoungeSignInFinishModel> model) {
    // The constructor is protected, so instances come only from here.
    return following(new ZELKLoungeSignInFinishView(std::move(model)));
}

ZELKLoungeSignInFinishView::ZELKLoungeSignInFinishView(std::weak_ptr<IZELKLoungeSignInFinishModel> finishModel)
    : ZELKWebViewRequestUIView(finishModel), model(std::move(finishModel)) {
    // Cookies are deleted only when the model is alive at construction. The close button is always
    // enabled.
    startFromEmptyCookieStore(*this, !model.expired(), true);
}

void ZELKLoungeSignInFinishView::onNativeClose() {
    WithModel(model, "ZELKLoungeSignInFinishView::onNativeClose",
              [](IZELKLoungeSignInFinishModel& alive) { alive.onUserClose(); });
}

}  // namespace ZELK::UI
