/*
 * Shows an agreement page fetched with an HTTP/1.1 GET to the address the model gives at
 * construction, with empty headers and an empty body. A navigation that matches the "vnk" scheme
 * and the "activeuser" host goes whole to the model, and then the screen closes itself.
 */
#include "ui/sdk/au_agreement_view.h"

#include "core/url.h"
#include "protocol/http_request.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/scheme_message.h"

namespace ZELK::UI {
namespace {

std::shared_ptr<Core::IHTTPRequest> agreementRequest(const std::weak_ptr<IZELKAUAgreementModel>& model) {
    std::shared_ptr<Core::IHTTPRequest> request;
    WithModel(model, "ZELKAUAgreementView", [&](IZELKAUAgreementModel& alive) {
        request = std::make_shared<Core::HTTPRequest>(Core::URL(alive.getAgreementUrl()), Core::HTTPMethod::Get,
                                                      Core::HTTPHeader(), "", Core::HTTPVersion::Http11);
    });
    return request;
}

}  // namespace

ZELKAUAgreementView::ZELKAUAgreementView(std::weak_ptr<IZELKAUAgreementModel> agreementModel)
    : ZELKWebViewUI(agreementRequest(agreementModel)), model(std::move(agreementModel)) {}

bool ZELKAUAgreementView::onSchemeProcess(const std::string& url) {
    // The rule is checked inside the lock, so no message is examined unless the model is live.
    const bool answered = LockOrFalse(model, "ZELKAUAgreementView::onSchemeProcess", [&](IZELKAUAgreementModel& alive) {
        const SchemeMessage message(url, SchemeRule{"vnk", LetterCase::Ignore, "activeuser", LetterCase::Ignore,
                                                    LetterCase::Ignore});
        if (!message.accepted()) return false;
        logSchemeMessage("ZELKAUAgreementView", message, "active user");
        alive.onActiveUser(url);
        return true;
    });
    // close runs only for an answered message, after the model call has returned.
    if (answered) close();
    return answered;
}

}  // namespace ZELK::UI
