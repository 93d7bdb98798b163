/*
 * At load start, the provider-choice screen fills its page from the live model. It writes the
 * provider list, binds one button per provider, binds the check box command, sets the title, the
 * label and the notice, and can hide the check box block and the notice. Provider buttons keep
 * only the weak model and an index, so each click rereads the list. At load done the model hears
 * onPageLoaded. A "close" message runs the model's close command when that command can run. The
 * standby screen compiles its localised page with the wait and cancel texts in its constructor,
 * then binds the cancel command at load start.
 */
#include "ui/sdk/select_idp_view.h"

#include "ui/html_text.h"
#include "ui/localized_page.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/model_command.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/sdk_page.h"

namespace ZELK::UI {

ZELKSelectIDPView::ZELKSelectIDPView(std::weak_ptr<IZELKV4SelectIDPModel> idpModel)
    : ZELKWebViewUI(kPage),
      model(std::move(idpModel)),
      checkBoxCommand(makeModelCommand(model, &IZELKV4SelectIDPModel::getCheckBoxCommand,
                                       "ZELKSelectIDPView check box")) {
    makeHeaderByLanguage();
}

void ZELKSelectIDPView::runProvider(const std::weak_ptr<IZELKV4SelectIDPModel>& model, std::size_t index) {
    WithModel(model, "ZELKSelectIDPView provider", [index](IZELKV4SelectIDPModel& alive) {
        // The list is copied from the model at click time. An index left over from a list that has
        // since shrunk is dropped by the check below.
        const std::vector<ZELKIdpItem> providers = alive.getIdpList();
        if (index >= providers.size()) return;
        const std::shared_ptr<ICommand> command = providers[index].command;
        // A null command, or one that cannot run, is skipped without any log.
        if (command && command->canExcute()) command->excute();
    });
}

// Each entry has an image with escaped source and alt text and an empty button. The button's
// position identifies the provider.
std::string ZELKSelectIDPView::providerListHtml(const std::vector<ZELKIdpItem>& providers) {
    std::string html;
    for (const ZELKIdpItem& provider : providers)
        html += "<li><img src='" + htmlEscape(provider.image) + "' alt='" + htmlEscape(provider.name) +
                "' /><button type='button'></button></li>";
    return html;
}

void ZELKSelectIDPView::onLoadStartWebViewUI() {
    WithModel(model, "ZELKSelectIDPView::onLoadStartWebViewUI", [&](IZELKV4SelectIDPModel& alive) {
        // The list is written first. The bindings below address its entries by position.
        setElementProperty(make_javascriptXPathElement(kListXPath), providerListHtml(alive.getIdpList()), "innerHTML");
        // Each click locks the model and takes its command then: nothing runs
        // once the model is gone.
        const std::size_t count = alive.getIdpList().size();
        // XPath positions start at 1, so provider i is bound to li[i+1]. For example, the first
        // provider is li[1].
        for (std::size_t i = 0; i < count; ++i)
            bindCommand(static_cast<ICommand*>(nullptr),
                        make_javascriptXPathElement(indexedXPath("/html/body/div/div/div/ul/li[",
                                                                 static_cast<long long>(i) + 1, "]/button")),
                        [weakModel = model, i] { runProvider(weakModel, i); });
        bindCommand(checkBoxCommand, JavascriptElementDescriptor("check_1", JavascriptElementDescriptor::Id), {});
        // The title and the check box label are escaped. The notice text is set as the model gives
        // it.
        setElementProperty(make_javascriptXPathElement("/html/body/div/div/div/p[1]"), htmlEscape(alive.getTitle()),
                           "innerHTML");
        setElementProperty(make_javascriptXPathElement("/html/body/div/div/div/div/label"),
                           htmlEscape(alive.getCheckBoxText()), "innerHTML");
        setElementProperty(make_javascriptXPathElement("/html/body/div/div/div/p[2]/span"), alive.getNoticeText(),
                           "innerHTML");
        // Visibility hidden keeps the space of the check box block and the notice paragraph in the
        // layout.
        if (!alive.isCheckBoxVisible()) {
            setElementProperty(make_javascriptXPathElement("/html/body/div/div/div/div"), "hidden", "style.visibility");
            setElementProperty(make_javascriptXPathElement("/html/body/div/div/div/p[2]"), "hidden", "style.visibility");
        }
    });
}

void ZELKSelectIDPView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKSelectIDPView::onLoadDoneWebViewUI", [](IZELKV4SelectIDPModel& alive) { alive.onPageLoaded(); });
}

bool ZELKSelectIDPView::onSchemeProcess(const std::string& url) {
    // This rule matches SchemeRule::appAnyCase: the scheme is read in any letter case, the host is
    // not read, and the button is read in any case.
    const SchemeMessage message(url, SchemeRule{"zelksdk", LetterCase::Ignore, "", LetterCase::Exact, LetterCase::Ignore});
    // Any other address or button returns false and is left unhandled.
    if (!message.isButton("close")) return false;
    // handled is true only when the live model's close command could run and was run.
    const bool handled = LockOrFalse(model, "ZELKSelectIDPView::onSchemeProcess", [](IZELKV4SelectIDPModel& alive) {
        if (!alive.getCloseCommand().canExcute()) return false;
        alive.getCloseCommand().excute();
        return true;
    });
    logSchemeMessage("ZELKSelectIDPView", message, handled ? "handled" : "not handled");
    return handled;
}

ZELKLoginStandView::ZELKLoginStandView(std::weak_ptr<IZELKLoginStandModel> standModel)
    : ZELKWebViewUI(kPage), model(std::move(standModel)) {
    makeHeaderByLanguage();
    std::string html;
    // Without a live model, html stays empty and an empty page is loaded.
    if (std::shared_ptr<IZELKLoginStandModel> alive = model.lock()) {
        Core::ZELKJson values = Core::ZELKJson::makeObject();
        values["auth_idp_login_wait"] = Core::ZELKJson(htmlEscape(alive->getWaitText()));
        values["auth_idp_login_cancel"] = Core::ZELKJson(htmlEscape(alive->getCancelText()));
        // The localised page text is the template: makeHeaderByLanguage keeps
        // it in the overlay, not on disk.
        html = ZELKWebViewTemplate(getHtmlText(), values, "").getHtml();
    }
    loadHTMLString(html, sdkPageFolder("login_stand_by").string());
}

void ZELKLoginStandView::onLoadStartWebViewUI() {
    // No binding is made when the model is already gone at load start.
    if (model.expired()) return;
    bindModelCommand<IZELKLoginStandModel>(*this, model, &IZELKLoginStandModel::getCancelCommand,
                                           make_javascriptXPathElement(kCancelXPath), {}, "ZELKLoginStandView cancel");
}

}  // namespace ZELK::UI
