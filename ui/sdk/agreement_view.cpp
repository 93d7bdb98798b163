/*
 * Builds two web screens whose page request comes from a weakly held model, read once in the
 * constructor through modelRequest. The agreement screen tells the model when the page has loaded
 * and sorts the page's "vnk" messages. The terms screen paints the page white when loading starts
 * on an address whose host is "about" and port is "blank", and it runs the model's close command
 * before the frame's own close handling.
 */
#include "ui/sdk/agreement_view.h"

#include "core/string_util.h"
#include "protocol/http_request.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/safe_opener.h"
#include "ui/sdk/scheme_message.h"

namespace ZELK::UI {
namespace {

template <typename Model>
std::shared_ptr<Core::IHTTPRequest> modelRequest(const std::weak_ptr<Model>& model, const char* where) {
    // Stays null when the model has expired, so the base screen is then given a null request.
    std::shared_ptr<Core::IHTTPRequest> request;
    WithModel(model, where, [&](Model& alive) { request = alive.getRequest(); });
    return request;
}

}  // namespace

ZELKAgreementView::ZELKAgreementView(std::weak_ptr<IZELKAgreementModel> agreementModel)
    : ZELKWebViewUI(modelRequest(agreementModel, "ZELKAgreementView")), model(std::move(agreementModel)) {}

void ZELKAgreementView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKAgreementView::onLoadDoneWebViewUI", [](IZELKAgreementModel& alive) { alive.onPageLoaded(); });
}

bool ZELKAgreementView::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, SchemeRule{"vnk", LetterCase::Ignore, "", LetterCase::Exact, LetterCase::Exact});
    return LockOrFalse(model, "ZELKAgreementView::onSchemeProcess", [&](IZELKAgreementModel& alive) {
        // Acceptance is checked only once the model has been locked; a message the rule refuses
        // answers false.
        if (!message.accepted()) return false;
        if (sameText(message.url().getHost(), "openbrowser", LetterCase::Ignore)) {
            const std::string encoded = message.value("url");
            // An empty "url" value skips both decoding and opening. Either way the message answers
            // true, and the log records whether the browser opened.
            const bool opened = !encoded.empty() &&
                                SafeOpener::open(Core::StringUtil::base64DecodeString(encoded), "ZELKAgreementView");
            logSchemeMessage("ZELKAgreementView", message, opened ? "opened" : "not opened");
            return true;
        }
        logSchemeMessage("ZELKAgreementView", message, "to the model");
        alive.onSchemeURL(url);
        return true;
    });
}

ZELKTermsOfAgreementView::ZELKTermsOfAgreementView(std::weak_ptr<IZELKTermsOfAgreementViewModel> termsModel)
    : ZELKWebViewUI(modelRequest(termsModel, "ZELKTermsOfAgreementView")), model(std::move(termsModel)) {
    // The close button is enabled only if the web view is still alive when the constructor runs.
    if (auto view = getWebView().lock()) view->setCloseButtonEnabled(true);
}

void ZELKTermsOfAgreementView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKTermsOfAgreementView::onLoadStartWebViewUI", [&](IZELKTermsOfAgreementViewModel& alive) {
        const std::shared_ptr<Core::IHTTPRequest> request = alive.getRequest();
        if (!request) return;
        const Core::URL address(request->getURL().toString());
        if (address.getHost() == "about" && address.getPort() == "blank")
            callScript("document.body.style.backgroundColor = \"white\";");
    });
}

void ZELKTermsOfAgreementView::onClose(const IZELKView* view) {
    WithModel(model, "ZELKTermsOfAgreementView::onClose", [](IZELKTermsOfAgreementViewModel& alive) {
        // getCloseCommand is called twice, so both calls must return the same command for the
        // check to guard the run.
        if (alive.getCloseCommand().canExcute()) alive.getCloseCommand().excute();
    });
    ZELKWebViewUI::onClose(view);
}

}  // namespace ZELK::UI
