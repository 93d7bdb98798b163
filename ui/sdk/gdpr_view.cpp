/*
 * GDPR consent screen: a root view holds a consent page built from a template, and detail pages
 * are pushed over it and popped again. makeGDPRLoginHTML fills a JSON object with the model's
 * terms, localized labels and language keys, escapes the plain-text values and renders the
 * gdpr_login template. The consent page answers its buttons by calling the model or by pushing a
 * detail page. Each detail page lists the model's languages, follows its title and contents
 * variables, and pops itself on back. Posted jobs and subscriptions hold pages weakly, so work for
 * a popped page is skipped.
 */
#include "ui/sdk/gdpr_view.h"

#include "core/string_util.h"
#include "ui/html_text.h"
#include "ui/sdk/device_page_support.h"
#include "ui/sdk/item_work.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/label_rows.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/login_view_labels.h"
#include "ui/sdk/owner_guard.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/sdk_page.h"
#include "ui/ui_language.h"
#include "ui/ui_manager.h"

namespace ZELK::UI {

namespace {

using Model = IZELKMembershipGDPRViewModel;
using DetailModel = IZELKMembershipGDPRDetailViewModel;

// These labels are used in model-access and scheme-message logs.
const char* const kConsent = "GDPR consent";
const char* const kDetail = "GDPR detail";
// The detail page's heading element, whose innerHTML showDetailTitle replaces.
const char* const kTitleXPath = "/html/body/div/div/div/div/h1";

}  // namespace

// Maps a locale's language part to that language's own name, with English as the fallback for "en"
// and for any code not in the table. For example, a locale whose language part is "pt" gives
// "português".
std::string getLanguageDisplayName(const Core::LocaleID& language) {
    static const struct {
        const char* code;
        const char* name;
    } kNames[] = {
        {"ko", "한국어"},   {"ja", "日本語"},    {"ru", "русский"}, {"de", "Deutsche"},
        {"fr", "français"}, {"es", "Español"},   {"id", "bahasa Indonesia"},
        {"th", "ไทย"},      {"tr", "Türk"},      {"vi", "Tiếng Việt"}, {"it", "italiano"},
        {"pt", "português"}, {"ar", "عربى"},
    };
    const std::string part = language.getLanguage();
    // Chinese is split by script: "hans" gives simplified characters, and any other script,
    // including none, gives traditional.
    if (part == "zh") return language.getScript() == "hans" ? "简体中文" : "繁體中文";
    for (const auto& entry : kNames)
        if (part == entry.code) return entry.name;
    return "English";
}

// Terms are numbered from 1 in list order; two terms give terms1_title, terms1_contents,
// terms2_title and terms2_contents.
std::shared_ptr<ZELKWebViewTemplate> makeGDPRLoginHTML(std::weak_ptr<Model> model) {
    Core::ZELKJson values = Core::ZELKJson::makeObject();
    // The plain-text list starts with every label key; each term's title is added to it, but its
    // contents never are, so the contents reach the page unescaped.
    std::vector<std::string> plainText = gdprLabelKeys();
    WithModel(model, kConsent, [&](Model& alive) {
        const auto terms = alive.getTermsList();
        for (std::size_t n = 1; n <= terms.size(); ++n) {
            const std::string key = "terms" + std::to_string(n);
            values[key + "_title"] = Core::ZELKJson(terms[n - 1].first);
            values[key + "_contents"] = Core::ZELKJson(terms[n - 1].second);  // HTML by design
            plainText.push_back(key + "_title");
        }
    });
    const std::string language = getUILanguage();
    Core::ZELKJson labels = makeGDPRLoginLabels(language);
    // The labels are copied after the terms, so a label key that equals a term key would overwrite
    // the term's value.
    for (const std::string& key : gdprLabelKeys()) values[key] = labels[key];
    // Escaping runs once, after all values are in place, and touches only the listed keys.
    escapePlainTextValues(values, PlainTextKeys{plainText});
    fillLanguageKeys(values, Core::LocaleID(language));
    const std::filesystem::path folder = sdkPageFolder("gdpr_login");
    return makeWebViewTemplate(folder / "gdpr_login.html", values, folder.string());
}

// The root passes itself both as item delegate and as JavaScript controller for its first page.
ZELKMembershipGDPRRootView::ZELKMembershipGDPRRootView(std::weak_ptr<Model> model)
    : ZELKRootWebViewUI(std::make_shared<ZELKMembershipGDPRView>(this, this, std::move(model))) {}

// ---- consent page ----

ZELKMembershipGDPRView::ZELKMembershipGDPRView(ZELKWebViewUIItemDelegate* root,
                                               IZELKWebViewJavascriptController* controller,
                                               std::weak_ptr<Model> model)
    : ZELKMembershipGDPRView(root, controller, makeGDPRLoginHTML(model), model) {}

// The template is built once by the delegating constructor, and both the HTML and the name are
// taken from that one object.
ZELKMembershipGDPRView::ZELKMembershipGDPRView(ZELKWebViewUIItemDelegate* root,
                                               IZELKWebViewJavascriptController* controller,
                                               std::shared_ptr<ZELKWebViewTemplate> page, std::weak_ptr<Model> model)
    : ZELKBaseWebViewUIItem(page->getHtml(), page->getName(), root, controller), model(std::move(model)) {}

// The detail page gets this page's delegate and controller, so it is pushed onto the same root
// stack.
void ZELKMembershipGDPRView::pushDetailItem(std::weak_ptr<DetailModel> detail) {
    pushItem(std::make_shared<ZELKMembershipGDPRDetailView>(getItemDelegate(), getController(), std::move(detail)));
}

// Answers false without posting when the model is already gone. Otherwise onBack runs later in a
// posted job under Guarded, not inside the page's message callback, and the result is whatever
// post returns.
bool ZELKMembershipGDPRView::postBack() {
    if (model.expired()) return false;
    // The job holds the page weakly: a page popped or destroyed before it
    // runs is skipped.
    const std::weak_ptr<ZELKMembershipGDPRView> self = weakOwner<ZELKMembershipGDPRView>(this);
    return getUIManager()->post([self] {
        Guarded("GDPR back", [&] {
            if (auto page = self.lock()) WithModel(page->model, "GDPR back", [](Model& alive) { alive.onBack(); });
        });
    });
}

bool ZELKMembershipGDPRView::onSchemeProcess(const std::string& url) {
    // Messages that SchemeMessage does not accept return false without being logged.
    const SchemeMessage message(url, SchemeRule::appExact());
    if (!message.accepted()) return false;
    bool answer = false;
    // The back button is checked before locking the model, because postBack checks the model
    // itself and defers the call.
    if (message.isButton("back")) {
        answer = postBack();
    } else {
        answer = LockOrFalse(model, kConsent, [&](Model& alive) {
            if (message.isButton("game_start")) {
                std::vector<unsigned char> agreed;
                // Always four flags, whatever the number of terms. A flag is 1 only when its value
                // is exactly "true", so terms1=true with terms2=false gives 1, 0, 0, 0.
                for (int k = 1; k <= 4; ++k) agreed.push_back(message.value("terms" + std::to_string(k)) == "true");
                alive.onGameStart(agreed);
                return true;
            }
            if (message.isButton("view_more")) {
                // The pushed detail comes from the model for the parsed index.
                pushDetailItem(alive.getMoreDetail(DevicePage::parseInteger(message.value("index"))));
                return true;
            }
            // These two push their page and still answer false.
            if (message.isButton("terms")) pushDetailItem(alive.getTermsDetail());
            else if (message.isButton("privacy")) pushDetailItem(alive.getPrivacyDetail());
            return false;
        });
    }
    // Every accepted message is logged with its outcome, including those answered false.
    logSchemeMessage(kConsent, message, answer ? "handled" : "not handled");
    return answer;
}

// ---- detail page ----

ZELKMembershipGDPRDetailView::ZELKMembershipGDPRDetailView(ZELKWebViewUIItemDelegate* root,
                                                           IZELKWebViewJavascriptController* controller,
                                                           std::weak_ptr<DetailModel> model)
    : ZELKBaseWebViewUIItem("gdpr_login_detail/html/gdpr_login_detail", root, controller), model(std::move(model)) {}

// Both subscriptions are dropped in the destructor body, so their callbacks stop before the page's
// members are destroyed.
ZELKMembershipGDPRDetailView::~ZELKMembershipGDPRDetailView() {
    contentsSubscription.reset();
    titleSubscription.reset();
}

void ZELKMembershipGDPRDetailView::showDetailTitle(const std::string& title) {
    // Plain text, as the consent page shows the same title; line feeds still
    // become line breaks.
    setElementProperty(make_javascriptXPathElement(kTitleXPath), htmlEscape(title), "innerHTML");
}

void ZELKMembershipGDPRDetailView::showDetailContents(const std::string& contents) {
    // Line feeds are removed from the contents, unlike the title, so the contents fit a
    // single-quoted argument.
    const std::string text = Core::StringUtil::replaceAll(contents, "\n", "");
    // The old contents are cleared first, so each change replaces the text instead of appending to
    // it.
    callScript("document.querySelector('#contents').innerHTML = '';");
    callScript(JsCall("document.querySelector('#contents').insertAdjacentHTML").quoted("beforeend").single(text).str());
}

// Every language adds one button with its display name and its toString form, in the model's list
// order, and the dropdown shows the current language by display name.
void ZELKMembershipGDPRDetailView::fill() {
    WithModel(model, kDetail, [&](DetailModel& alive) {
        for (const Core::LocaleID& language : alive.getLanguageList())
            callScript(JsCall("appendButton")
                           .separator(", ")
                           .quoted(getLanguageDisplayName(language))
                           .quoted(language.toString())
                           .str());
        callScript(JsCall("updateDropDownSelect").quoted(getLanguageDisplayName(alive.getLanguage())).str());
        const std::weak_ptr<ZELKWebViewUI> root = rootReference();
        const std::weak_ptr<ZELKMembershipGDPRDetailView> self = weakOwner<ZELKMembershipGDPRDetailView>(this);
        // The subscriptions hold both the root and this page weakly, so a notify after the page is
        // popped does nothing.
        titleSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getTitle(), ItemWork::itemSubscription<std::string>(
                                  root, self, "GDPR detail title",
                                  [](ZELKMembershipGDPRDetailView& item, const std::string& title) {
                                      item.showDetailTitle(title);
                                  }));
        // update shows the current value at once, because creating the subscription does not.
        titleSubscription->update();
        contentsSubscription = Core::ChangeVariableSubscriber<std::string>::create(
            alive.getContents(), ItemWork::itemSubscription<std::string>(
                                     root, self, "GDPR detail text",
                                     [](ZELKMembershipGDPRDetailView& item, const std::string& contents) {
                                         item.showDetailContents(contents);
                                     }));
        contentsSubscription->update();
    });
}

bool ZELKMembershipGDPRDetailView::onSchemeProcess(const std::string& url) {
    const SchemeMessage message(url, SchemeRule::appExact());
    if (!message.accepted()) return false;
    bool answer = false;
    if (message.isButton("back")) {
        // The pop may destroy this page: nothing of it is touched afterwards.
        getItemDelegate()->popItem();
        answer = true;
    } else {
        answer = LockOrFalse(model, kDetail, [&](DetailModel& alive) {
            // The button name must equal a language's toString exactly, letter case included; the
            // first match is selected.
            for (const Core::LocaleID& language : alive.getLanguageList()) {
                if (language.toString() != message.button()) continue;
                alive.onSelectLanguage(language);
                return true;
            }
            // A button that names no listed language is unhandled and is logged as such.
            return false;
        });
    }
    logSchemeMessage(kDetail, message, answer ? "handled" : "not handled");
    return answer;
}

}  // namespace ZELK::UI
