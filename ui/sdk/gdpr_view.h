#pragma once

// The GDPR consent screen: a root whose first item shows the consent page
// (one block per terms entry, a select-all line, links to the terms of
// service and the privacy policy); a link or an entry's "view_more" pushes a
// detail page, which pops itself on "back".
//
// Page messages: scheme "zelksdk", host "ui" and the button, all byte for
// byte. Threads: hooks and page messages on the engine thread; the consent
// page's "back" on the UI thread; the detail page's notices on the model's
// threads, holding the page and the root weakly.

#include "core/locale_id.h"
#include "ui/localized_page.h"
#include "ui/sdk/base_web_view_ui_item.h"
#include "ui/sdk/gdpr_view_model.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class ZELKMembershipGDPRRootView : public ZELKRootWebViewUI {
public:
    explicit ZELKMembershipGDPRRootView(std::weak_ptr<IZELKMembershipGDPRViewModel> model);
};

// The consent page. "game_start" hands the four consent flags to the model,
// "view_more" (with "index"), "terms" and "privacy" push a detail page (the
// last two answer false, as the page expects), "back" tells the model on the
// UI thread.
class ZELKMembershipGDPRView : public ZELKBaseWebViewUIItem {
public:
    // Compiles the page now, with the terms entries and labels of this
    // moment: throws std::invalid_argument for a UI language LocaleID rejects
    // and std::runtime_error when the template cannot be read.
    ZELKMembershipGDPRView(ZELKWebViewUIItemDelegate* root, IZELKWebViewJavascriptController* controller,
                           std::weak_ptr<IZELKMembershipGDPRViewModel> model);
    ZELKMembershipGDPRView(ZELKWebViewUIItemDelegate* root, IZELKWebViewJavascriptController* controller,
                           std::shared_ptr<ZELKWebViewTemplate> page,
                           std::weak_ptr<IZELKMembershipGDPRViewModel> model);

    void bind() override {}
    void fill() override {}
    bool onSchemeProcess(const std::string& url) override;

private:
    void pushDetailItem(std::weak_ptr<IZELKMembershipGDPRDetailViewModel> detail);
    // False when the UI thread takes no more work.
    bool postBack();

    std::weak_ptr<IZELKMembershipGDPRViewModel> model;
};

// The detail page: the title and text of one document in the language the
// user picks. "back" pops the page (also without a model); a language code
// of the model's list selects it.
class ZELKMembershipGDPRDetailView : public ZELKBaseWebViewUIItem {
public:
    ZELKMembershipGDPRDetailView(ZELKWebViewUIItemDelegate* root, IZELKWebViewJavascriptController* controller,
                                 std::weak_ptr<IZELKMembershipGDPRDetailViewModel> model);
    ~ZELKMembershipGDPRDetailView() override;

    void bind() override {}
    void fill() override;
    bool onSchemeProcess(const std::string& url) override;

    void showDetailTitle(const std::string& title);
    // The text is HTML: line feeds are dropped and the rest inserted as it
    // is, replacing the element's content.
    void showDetailContents(const std::string& contents);

private:
    std::weak_ptr<IZELKMembershipGDPRDetailViewModel> model;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> titleSubscription;
    std::shared_ptr<Core::ChangeVariableSubscriber<std::string>> contentsSubscription;
};

// The consent page compiled: the terms entries ("terms<n>_title" escaped as
// text, "terms<n>_contents" as HTML), the labels and the language keys.
std::shared_ptr<ZELKWebViewTemplate> makeGDPRLoginHTML(std::weak_ptr<IZELKMembershipGDPRViewModel> model);

// The name of a language in its own language, as the detail page's list
// shows it: by the language part byte for byte; for "zh" the script "hans"
// gives the simplified name, any other script or none the traditional one.
std::string getLanguageDisplayName(const Core::LocaleID& language);

}  // namespace ZELK::UI
