// The log-in screen on FakeWebView: its page for the UI language, what the
// model's notices send to the page, and the message table with the thread of
// each model call.

#include "ui/sdk/login_terms_items.h"
#include "ui/sdk/login_view.h"

#include "ui/sdk/tests/call_log.h"
#include "protocol/http_request.h"
#include "ui/sdk/tests/screen_harness.h"
#include "ui/ui_language.h"
#include "ui/ui_manager.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ZELK::UI {
namespace {

using Core::ObservableVariable;
using Testing::CallLog;
using Testing::eventually;
using Testing::RecordingCommand;
using Testing::ScreenHarness;

// A terms model whose title getter can throw, so a test can make the help page fail while the
// contents still answer.
class Terms : public LoginTermsModel {
public:
    explicit Terms(std::string title, bool throws = false) : title_(std::move(title)), throws_(throws) {}
    std::string getTitle() override {
        if (throws_) throw std::runtime_error("terms unavailable");
        return title_;
    }
    std::string getContents() override { return "<p>text</p>"; }

private:
    std::string title_;
    bool throws_;
};

class SignUp : public IZELKSignUpViewModel {
public:
    void onSignUpLoginPage() override {}
    // A plain GET with no headers and an empty body; the join message loads it as a Request rather
    // than as an HTML string.
    std::shared_ptr<Core::IHTTPRequest> getRequest() override {
        return std::make_shared<Core::HTTPRequest>(Core::URL("https://signup.example.test/join"),
                                                   Core::HTTPMethod::Get, Core::HTTPHeader(), "");
    }
};

class PopupError : public LoginPopupErrorModel {
public:
    std::string getFirstText() override { return "Log-in \"failed\""; }
    // The message mixes \r\n, \n and a lone \r, and the notices test expects each to become
    // exactly one <br />. The quotes in the first text and the newline in the third are only
    // escaped.
    std::string getMessage() override { return "line one\r\nline two\nline three\rend"; }
    std::string getThirdText() override { return "OK\n"; }
};

class LoginModel : public IZELKLoginViewModel {
public:
    void onPageLoaded() override { log.add("onPageLoaded"); }
    ICommand& getLoginCommand() override { return login; }
    std::shared_ptr<LoginTermsModel> getHelpTerms() override { return help; }
    // Service and privacy terms are made fresh on each call. Only help is a field, so a test can
    // swap in a throwing model.
    std::shared_ptr<LoginTermsModel> getServiceTerms() override { return std::make_shared<Terms>("Terms"); }
    std::shared_ptr<LoginTermsModel> getPrivacyTerms() override { return std::make_shared<Terms>("Privacy"); }
    ICommand& getCloseCommand() override { return close; }
    std::shared_ptr<ObservableVariable<std::string>> getEmail() override { return email; }
    std::shared_ptr<ObservableVariable<std::string>> getPassword() override { return password; }
    std::shared_ptr<ObservableVariable<bool>> getLoginButtonEnabled() override { return loginEnabled; }
    std::shared_ptr<ObservableVariable<std::string>> getEmailError() override { return emailError; }
    std::shared_ptr<ObservableVariable<std::string>> getPasswordError() override { return passwordError; }
    std::shared_ptr<IZELKSignUpViewModel> getSignUpModel() override { return signUp; }
    // The popup starts as a null model; the notices test sets a PopupError to make the view send
    // setPopupError.
    std::shared_ptr<ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>> getPopupError() override {
        return popup;
    }

    CallLog log;
    RecordingCommand login{log, "login"};
    RecordingCommand close{log, "close"};
    std::shared_ptr<LoginTermsModel> help = std::make_shared<Terms>("Help");
    std::shared_ptr<SignUp> signUp = std::make_shared<SignUp>();
    std::shared_ptr<ObservableVariable<std::string>> email = std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> password = std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<bool>> loginEnabled = std::make_shared<ObservableVariable<bool>>(false);
    std::shared_ptr<ObservableVariable<std::string>> emailError = std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::string>> passwordError =
        std::make_shared<ObservableVariable<std::string>>("");
    std::shared_ptr<ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>> popup =
        std::make_shared<ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>>(nullptr);
};

using Harness = ScreenHarness<ZELKLoginRootView>;

class LoginViewTest : public ::testing::Test {
protected:
    // The screen is not built here. Its page is made at construction from the UI language, and one
    // test sets the language before building each screen.
    void SetUp() override {
        Harness::useSourcePages();
        model = std::make_shared<LoginModel>();
    }
    void TearDown() override {
        setUILanguage("en");
        FakeUILibrary::resetHtmlResourcePath();
    }

    // Fires the first page load, which the view answers by calling onPageLoaded on the model.
    std::unique_ptr<Harness> makeScreen() {
        auto screen =
            std::make_unique<Harness>(std::make_shared<ZELKLoginRootView>(std::weak_ptr<IZELKLoginViewModel>(model)));
        screen->fake->firePageLoad();
        return screen;
    }

    std::shared_ptr<LoginModel> model;
};

// Apostrophes become &#39;, Arabic adds its own stylesheets, and fr_CA appears as fr-CA in the
// lang attribute. No {% template marker may remain.
TEST_F(LoginViewTest, PageCarriesTheLabelsOfTheUILanguageAsText) {
    const struct {
        const char* language;
        std::vector<std::string> parts;
    } cases[] = {
        {"en", {"<html lang=\"en\">", "common.css", "Don&#39;t have an account?", "placeholder=\"E-mail\""}},
        {"ar", {"<html lang=\"ar\">", "common_ar.css", "client_ar.css", "Privacy Disclosure"}},
        {"fr_CA", {"<html lang=\"fr-CA\">", "Vous n&#39;avez pas de compte ?", "S&#39;inscrire"}},
        {"zh-hant", {"<html lang=\"zh-hant\">", "個人資料處裡方針"}},
        {"vi", {">Đăng ký <"}},
    };
    for (const auto& c : cases) {
        setUILanguage(c.language);
        Harness screen(std::make_shared<ZELKLoginRootView>(std::weak_ptr<IZELKLoginViewModel>(model)));
        const auto loads = screen.fake->loads();
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0].kind, FakeWebView::Load::HTMLString);
        EXPECT_EQ(loads[0].page.find("{%"), std::string::npos) << c.language;
        for (const std::string& part : c.parts) EXPECT_NE(loads[0].page.find(part), std::string::npos) << part;
    }
    // With an empty UI language, construction itself throws.
    setUILanguage("");
    EXPECT_THROW(ZELKLoginRootView(std::weak_ptr<IZELKLoginViewModel>(model)), std::invalid_argument);
}

TEST_F(LoginViewTest, NoticesReachThePageEscaped) {
    auto screen = makeScreen();
    // Drains the scripts sent on load, so only the notices below are compared.
    screen->newScripts();
    EXPECT_EQ(model->log.calls(), std::vector<std::string>{"onPageLoaded"});
    // Starting from false, only changes are sent: false, true, true, false yields
    // activeLoginButton(true), then activeLoginButton(false).
    for (bool enabled : {false, true, true, false}) model->loginEnabled->setValue(enabled);
    model->emailError->setValue("no \"@\" in it");
    // An empty error is sent as a remove call rather than as a set call with an empty string.
    model->emailError->setValue("");
    model->passwordError->setValue("too\nshort");
    model->passwordError->setValue("");
    model->popup->setValue(std::make_shared<PopupError>());
    EXPECT_EQ(screen->newScripts(),
              (std::vector<std::string>{
                  "activeLoginButton(true);",
                  "activeLoginButton(false);",
                  R"(setEmailError("no \"@\" in it");)",
                  "removeEmailError();",
                  R"(setPasswordError("too\nshort");)",
                  "removePasswordError();",
                  R"(setPopupError("Log-in \"failed\"","line one<br />line two<br />line three<br />end","OK\n"))",
              }));
}

TEST_F(LoginViewTest, MessagesRunTheirStepAndAnswer) {
    auto screen = makeScreen();
    struct Case {
        std::string url;
        bool answer;
        int items;           // on the stack afterwards
        std::string command;  // run on the UI thread, or ""
    };
    // Scheme and button are matched case-insensitively and the host is ignored. Unknown or absent
    // buttons answer true with no call, another scheme answers false, and help pushes its terms
    // page.
    const Case cases[] = {
        {"ZELKSDK://anything?button=LOGIN", true, 1, "login"},
        {"zelksdk://ui?button=close", true, 1, "close"},
        {"zelksdk://ui?button=unknown", true, 1, ""},
        {"zelksdk://ui", true, 1, ""},
        {"https://ui/?button=login", false, 1, ""},
        {"zelksdk://ui?button=help", true, 2, ""},
    };
    for (const Case& c : cases) {
        model->log.clear();
        EXPECT_EQ(screen->fake->fireScheme(c.url), c.answer) << c.url;
        EXPECT_EQ(screen->view->getItemCount(), c.items) << c.url;
        if (c.command.empty()) {
            EXPECT_TRUE(model->log.calls().empty()) << c.url;
            continue;
        }
        // Commands run later on the UI thread, so the test waits until the log fills before
        // checking the thread.
        ASSERT_TRUE(eventually([&] { return !model->log.calls().empty(); })) << c.url;
        EXPECT_EQ(model->log.calls(), std::vector<std::string>{c.command});
        EXPECT_EQ(model->log.threads()[0], getUIManager()->getUIThreadID()) << c.url;
    }
    EXPECT_NE(screen->fake->loads().back().page.find("Help"), std::string::npos);

    // The terms page goes back to the form, which is bound anew.
    EXPECT_TRUE(screen->fake->fireScheme("zelksdk://x?button=BACK"));
    EXPECT_EQ(screen->view->getItemCount(), 1);
    screen->fake->firePageLoad();
    model->emailError->setValue("x");
    EXPECT_EQ(screen->newScripts().back(), R"(setEmailError("x");)");

    // join pushes a second page, loaded from the sign-up model's request.
    EXPECT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=join"));
    EXPECT_EQ(screen->view->getItemCount(), 2);
    EXPECT_EQ(screen->fake->loads().back().kind, FakeWebView::Load::Request);
}

TEST_F(LoginViewTest, AFailingModelAnswersFalseAndTheFormKeepsWorking) {
    auto screen = makeScreen();
    // A help model that throws makes the message answer false and leaves the stack at one page;
    // the form still handles terms afterwards.
    model->help = std::make_shared<Terms>("Help", true);
    EXPECT_FALSE(screen->fake->fireScheme("zelksdk://ui?button=help"));
    EXPECT_EQ(screen->view->getItemCount(), 1);
    EXPECT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=terms")) << "a failed help left the form stuck";
    EXPECT_EQ(screen->view->getItemCount(), 2);
}

TEST_F(LoginViewTest, AReleasedModelAnswersFalse) {
    auto screen = makeScreen();
    screen->newScripts();
    // After release the weak pointer is empty, so messages answer false and a new page load sends
    // no scripts.
    model.reset();
    for (const char* url : {"zelksdk://ui?button=login", "zelksdk://ui?button=help", "zelksdk://ui?button=other"})
        EXPECT_FALSE(screen->fake->fireScheme(url)) << url;
    screen->fake->firePageLoad();
    EXPECT_TRUE(screen->newScripts().empty());
}

}  // namespace
}  // namespace ZELK::UI
