#pragma once

// Two sub-pages the log-in item pushes on the log-in root: the terms item
// (one title and one text, compiled from "term_popup_2.html") and the remote
// sign-up item. Both pop themselves when their page asks to go back. The
// sign-up page's "zelk://openbrowser?url=" opens only web addresses.
//
// Threads: made and asked on the engine thread, from the root's hooks.

#include "ui/sdk/base_web_view_ui_item.h"

#include <memory>
#include <string>

namespace ZELK::UI {

class LoginTermsModel {
public:
    virtual ~LoginTermsModel() = default;
    virtual std::string getTitle() = 0;
    virtual std::string getContents() = 0;
};

class IZELKSignUpViewModel {
public:
    virtual ~IZELKSignUpViewModel() = default;
    // Provided for the moment the sign-up page reaches its site's log-in
    // page; not called by the sign-up item.
    virtual void onSignUpLoginPage() = 0;
    virtual std::shared_ptr<Core::IHTTPRequest> getRequest() = 0;
};

// <resources/html>/login_popup/html as narrow text.
std::string getLoginPopupPath();

// The terms page for a title and a text, in the UI language's direction. The
// title is plain text (escaped), the contents keep their markup. Throws std::runtime_error with the
// system's error text when the template cannot be read.
std::string makeTermsHTML(const char* title, const char* contents);

class ZELKLoginTermsView : public ZELKBaseWebViewUIItem {
public:
    ZELKLoginTermsView(const char* title, const char* contents, ZELKWebViewUIItemDelegate* root,
                       IZELKWebViewJavascriptController* controller);

    void bind() override {}
    void fill() override {}
    // "back" (scheme "zelksdk" and button in any letter case, host not read)
    // pops the item.
    bool onSchemeProcess(const std::string& url) override;
};

class ZELKSignUpView : public ZELKBaseWebViewUIItem {
public:
    // Takes the page's request from a live model; without one the item shows
    // an empty page.
    ZELKSignUpView(std::weak_ptr<IZELKSignUpViewModel> model, ZELKWebViewUIItemDelegate* root,
                   IZELKWebViewJavascriptController* controller);

    void bind() override {}
    void fill() override {}
    // "zelksdk://ui?button=showlogin" pops the item; "zelk://openbrowser?url="
    // opens the decoded address when it is a web address; both byte-exact and
    // answered true. Everything else goes on (false).
    bool onSchemeProcess(const std::string& url) override;

private:
    bool answerMessage(const std::string& url);
};

}  // namespace ZELK::UI
