// The SDK screens on the real engine: each page keeps its contract as its
// screen loads it in English and Arabic, labels that hold quotes show as
// given, and remote pages open only web addresses through the (fake)
// system browser.

#include "ui/sdk/adult_auth_view.h"
#include "ui/sdk/agreement_view.h"
#include "ui/sdk/block_user_view.h"
#include "ui/sdk/login_terms_items.h"
#include "ui/sdk/maintenance_view.h"
#include "ui/sdk/message_popup_view.h"
#include "ui/sdk/scheme_message.h"
#include "ui/sdk/select_idp_view.h"
#include "ui/sdk/tests/engine/page_contract_run.h"

#include "devserver/testing/devserver_process.h"
#include "protocol/http_request.h"
#include "ui/javascript_literal.h"
#include "ui/testing/page_contract.h"
#include "ui/ui_language.h"
#include "uiframework/cef_module.h"
#include "uiframework/scheme_registration.h"
#include "uiframework/zelk_web_view_window.h"

#include "testsupport/engine/engine_environment.h"
#include "testsupport/engine/waiter.h"
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;

// What the models were told, in order. Thread-safe.
class Calls {
public:
    // The push runs inside the waiter's change and every lookup inside its read or waitFor, so
    // calls_ is only touched through the one waiter while the engine thread records calls and the
    // test thread checks them.
    void add(const std::string& call) {
        waiter_.change([&] { calls_.push_back(call); });
    }
    // Checks once without waiting and matches the whole string exactly; a name recorded twice
    // still answers true.
    bool has(const std::string& call) {
        return waiter_.read([&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
    }
    // Returns false if the call has not arrived when the limit runs out; by default the limit is
    // the suite's page-load bound.
    bool waitFor(const std::string& call, std::chrono::milliseconds limit = TestSupport::kPageLoadBound) {
        return waiter_.waitFor([&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); }, limit);
    }

private:
    TestSupport::Waiter waiter_;
    // Kept in arrival order and never cleared, so a name once added stays found for the model's
    // whole life.
    std::vector<std::string> calls_;
};

// Records its name on each run; canExcute always answers true, so no screen ever sees one of these
// buttons as disabled.
class Command : public ICommand {
public:
    // Holds only a reference, so the Calls it writes to must outlive it; the models below declare
    // their Calls before their commands for this reason.
    Command(Calls& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
    void excute() override { calls_.add(name_); }
    bool canExcute() override { return true; }

private:
    Calls& calls_;
    std::string name_;
};

// Each model keeps its commands in shared pointers and hands them out as shared_ptr<ICommand>, raw
// pointers or references, as its interface asks.
std::shared_ptr<Command> command(Calls& calls, const std::string& name) {
    return std::shared_ptr<Command>(new Command(calls, name));
}

// A plain GET with no headers and an empty body, built fresh for the given address on every call.
std::shared_ptr<Core::IHTTPRequest> requestFor(const std::string& url) {
    return std::make_shared<Core::HTTPRequest>(Core::URL(url), Core::HTTPMethod::Get, Core::HTTPHeader(), "");
}

// Every button is enabled so the contract check can press close, cancel and confirm; each handler
// records a name that the check matches against the button name in the page's scheme URL.
class PopupModel : public IZELKMessagePopupModel {
public:
    void onPageLoaded() override { calls.add("loaded"); }
    std::string getTitle() override { return "Notice"; }
    std::string getMessage() override { return "Message"; }
    bool isCloseButtonEnabled() override { return true; }
    bool isCancelButtonEnabled() override { return true; }
    std::string getCancelButtonText() override { return "Cancel"; }
    bool isConfirmButtonEnabled() override { return true; }
    std::string getConfirmButtonText() override { return "OK"; }
    void onCloseButton() override { calls.add("close"); }
    void onCancelButton() override { calls.add("cancel"); }
    void onConfirmButton() override { calls.add("ok"); }
    // Public so the tests can wait on "loaded" and check which buttons arrived.
    Calls calls;
};

// Records no page load, so its test waits for an element on the page instead of a "loaded" call.
class AdultModel : public IZELKAdultAuthModel {
public:
    bool isEnableDeviceManagementDescription() override { return true; }
    std::shared_ptr<ICommand> getPhoneAuthCommand() override { return phone; }
    std::shared_ptr<ICommand> getCloseCommand() override { return close; }
    Calls calls;
    // Declared after calls, so calls is constructed before these commands bind a reference to it.
    std::shared_ptr<Command> phone = command(calls, "phone_auth"), close = command(calls, "close");
};

class BlockModel : public IZELKBlockUserModel {
public:
    void onPageLoaded() override { calls.add("loaded"); }
    // Returns a reference into the model's own shared pointer; the model must outlive the view,
    // which the tests ensure by holding it.
    ICommand& getConfirmCommand() override { return *confirm; }
    ICommand& getCustomerCommand() override { return *customer; }
    // The title and the button labels carry angle brackets, an apostrophe, a double quote and a
    // newline; the block-user test expects them back through textContent exactly as given.
    std::string getTitle() override { return "Blocked <account>"; }
    std::string getMessage() override { return "Line 1\nLine 2"; }
    std::string getConfirmButtonText() override { return "It's"; }
    std::string getCustomerButtonText() override { return "O\"K"; }
    Calls calls;
    std::shared_ptr<Command> confirm = command(calls, "ok"), customer = command(calls, "customer");
};

class MaintenanceModel : public IZELKMaintenanceModel {
public:
    void onPageLoaded() override { calls.add("loaded"); }
    std::string getTitle() override { return "Maintenance"; }
    std::string getMessage() override { return "Back soon"; }
    // 3725 seconds is 1 h, 2 min and 5 s (3600 + 120 + 5), which the maintenance test expects to
    // see as "01:02:05".
    std::shared_ptr<Core::ObservableVariable<long long>> getRemainingSeconds() override { return remaining; }
    std::string getStartTime() override { return "09:00"; }
    std::string getEndTime() override { return "11:00"; }
    // Three buttons, each bound to a recording command; the close button has an empty label.
    std::vector<ZELKMaintenanceButton> getButtons() override {
        return {{cancel, "Later", 1}, {confirm, "OK", 2}, {close, "", 3}};
    }
    Calls calls;
    std::shared_ptr<Core::ObservableVariable<long long>> remaining =
        std::make_shared<Core::ObservableVariable<long long>>(3725);
    std::shared_ptr<Command> cancel = command(calls, "cancel"), confirm = command(calls, "confirm"),
                             close = command(calls, "close");
};

class IdpModel : public IZELKV4SelectIDPModel {
public:
    void onPageLoaded() override { calls.add("loaded"); }
    std::string getTitle() override { return "Sign in"; }
    ICommand& getCloseCommand() override { return *close; }
    // A single provider whose command records "provider"; the sign-in test reads the provider's
    // name from its button.
    std::vector<ZELKIdpItem> getIdpList() override { return {{provider, "../img/none.png", "Provider"}}; }
    bool isCheckBoxVisible() override { return true; }
    ICommand& getCheckBoxCommand() override { return *check; }
    std::string getCheckBoxText() override { return "Remember"; }
    std::string getNoticeText() override { return "Notice"; }
    Calls calls;
    std::shared_ptr<Command> close = command(calls, "close"), check = command(calls, "check"),
                             provider = command(calls, "provider");
};

class StandModel : public IZELKLoginStandModel {
public:
    std::string getWaitText() override { return "Waiting"; }
    std::string getCancelText() override { return "Cancel"; }
    // The cancel command stays owned by the model's shared pointer; the view only gets a raw
    // pointer to it.
    ICommand* getCancelCommand() override { return cancel.get(); }
    Calls calls;
    std::shared_ptr<Command> cancel = command(calls, "cancel");
};

// Records every scheme URL it is handed verbatim, so the remote test can wait for the exact close
// address the agree button produces.
class AgreementModel : public IZELKAgreementModel {
public:
    explicit AgreementModel(std::string address) : url(std::move(address)) {}
    void onPageLoaded() override { calls.add("loaded"); }
    std::shared_ptr<Core::IHTTPRequest> getRequest() override { return requestFor(url); }
    void onSchemeURL(const std::string& address) override { calls.add(address); }
    std::string url;
    Calls calls;
};

class SignUpModel : public IZELKSignUpViewModel {
public:
    explicit SignUpModel(std::string address) : url(std::move(address)) {}
    // Does nothing; the test sees the sign-up page finish through the form being filled again
    // instead.
    void onSignUpLoginPage() override {}
    std::shared_ptr<Core::IHTTPRequest> getRequest() override { return requestFor(url); }
    std::string url;
};

// The first sub-page of the test's root: it counts its loads.
class FormItem : public ZELKBaseWebViewUIItem {
public:
    // The page is an inline document with one "form" paragraph; the root serves as both its
    // delegate and its JavaScript controller.
    FormItem(ZELKWebViewUIItemDelegate* root, IZELKWebViewJavascriptController* controller, Calls& calls)
        : ZELKBaseWebViewUIItem(std::string_view("<html lang=\"en\"><body><p id=\"form\">form</p></body></html>"),
                                std::string_view(getLoginPopupPath()), root, controller),
          calls_(calls) {}
    void bind() override {}
    // The first fill records "form loaded" and every later one "form loaded again", so a test can
    // tell the first show from the return after a pushed page is popped.
    void fill() override { calls_.add(++loads_ == 1 ? "form loaded" : "form loaded again"); }
    // Handles no scheme URLs itself.
    bool onSchemeProcess(const std::string&) override { return false; }

private:
    Calls& calls_;
    // Touched only from fill, which runs on the engine thread, so it needs no lock.
    int loads_ = 0;  // engine thread only
};

class Root : public ZELKRootWebViewUI {
public:
    // The root is its own first page's delegate and controller; that first page is the counting
    // form.
    explicit Root(Calls& calls) : ZELKRootWebViewUI(std::make_shared<FormItem>(this, this, calls)) {}
};

class SdkEngineTest : public ::testing::Test {
protected:
    // Every test needs a running engine, so a dead one fails the setup at once; the custom scheme
    // handler is registered and English is set before any page loads.
    void SetUp() override {
        auto module = CefModule::current();
        ASSERT_TRUE(module && module->isEngineAlive()) << "the engine did not start";
        registerCustomSchemeHandler();
        setUILanguage("en");
    }
    // Resets the language even when an Arabic pass stops early on an assertion, so the next test
    // starts in English.
    void TearDown() override { setUILanguage("en"); }

    // Shows the view and waits (bounded) until `loaded` holds and the
    // screen's scripts have reached the page.
    template <typename View>
    static std::shared_ptr<ZELKWebViewWindow> show(const std::shared_ptr<View>& view, const std::function<bool()>& loaded) {
        // Returns null when the view's web view is gone or is not a ZELKWebViewWindow; the size is
        // fixed before show so layout checks always see an 800×600 window.
        auto window = std::dynamic_pointer_cast<ZELKWebViewWindow>(view->getWebView().lock());
        if (!window) return nullptr;
        view->setWindowSize(800, 600);
        view->show();
        // The model's own load signal is checked first, then the screen's scripts; either failing
        // gives null, which each test asserts on.
        if (!loaded() || !EnginePages::screenScriptsReachedPage(*view, *window)) return nullptr;
        return window;
    }

    // True once the page has an element with the id (10 s at most).
    static bool waitForElement(ZELKWebViewWindow& window, const std::string& id) {
        // The id is escaped into a double-quoted script string; 500 tries with a 20 ms sleep give
        // the 10 s bound, plus the time the evaluations take.
        const std::string script = "String(!!document.getElementById(\"" + jsonStringBody(id) + "\"))";
        for (int i = 0; i < 500; ++i) {
            auto reply = PageCheck::evaluateAndWait(window, script);
            if (reply && reply->first == "true") return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The page's contract problems; a button counts as arrived when its
    // button name reached the model's calls.
    static std::vector<std::string> contractProblems(ZELKWebViewWindow& window, const std::string& page, Calls& calls,
                                                     const std::string& lang) {
        // A button counts as arrived when the button name parsed from its URL under the exact app
        // rule is in the model's calls; for example, a URL whose button name is "ok" counts once
        // the popup model's confirm handler has recorded "ok".
        return contractProblems(window, page, lang, [&](const std::string& url) {
            return calls.has(SchemeMessage(url, SchemeRule::appExact()).button());
        });
    }

    static std::vector<std::string> contractProblems(ZELKWebViewWindow& window, const std::string& page,
                                                     const std::string& lang,
                                                     const std::function<bool(const std::string&)>& reached) {
        // The contract comes from resources/html/contract/<page>.json in the source tree.
        const auto contract =
            PageCheck::loadContract(TestSupport::sourcePath("resources/html/contract/" + page + ".json"));
        // The page's own marker and language first: a button may leave the page.
        std::vector<std::string> problems;
        // Asks for the html lang attribute joined to whether the body holds the page's "zelk-page:
        // <page> -->" marker; English default_popup_1 must answer "en|true".
        const auto answer = PageCheck::evaluateAndWait(
            window, "document.documentElement.lang + '|' + String(document.body.innerHTML.indexOf('zelk-page: " + page +
                        " -->') >= 0)");
        if (!answer || answer->first != lang + "|true")
            problems.push_back(page + " in " + lang + ": " + (answer ? answer->first + answer->second : "no reply"));
        // The engine check's problems follow the marker problem; an empty result means the page
        // kept its contract.
        for (const std::string& problem : PageCheck::enginePageProblems(window, contract, reached))
            problems.push_back(problem);
        return problems;
    }
};

// Each block builds a fresh model and view, checks one page and closes it before the next, for
// English and then Arabic.
TEST_F(SdkEngineTest, NoticePagesKeepTheirContractsInEnglishAndArabic) {
    for (const char* lang : {"en", "ar"}) {
        setUILanguage(lang);
        {
            auto model = std::make_shared<PopupModel>();
            auto view = std::make_shared<ZELKMessagePopupView>(model);
            auto window = show(view, [&] { return model->calls.waitFor("loaded"); });
            // A page that never loads stops the whole test, Arabic pass included.
            ASSERT_TRUE(window) << "default_popup_1 did not load in " << lang;
            EXPECT_EQ(contractProblems(*window, "default_popup_1", model->calls, lang), std::vector<std::string>{});
            // The button row mirrors in Arabic: the confirm button leads from the right.
            const auto order = PageCheck::evaluateAndWait(
                *window, "document.getElementById('confirm').getBoundingClientRect().left > "
                         "document.getElementById('cancel').getBoundingClientRect().left ? 'confirm right' : "
                         "'confirm left'");
            ASSERT_TRUE(order);
            // In English confirm sits right of cancel; in Arabic the mirrored row puts it on the
            // left.
            EXPECT_EQ(order->first, std::string(lang) == "ar" ? "confirm left" : "confirm right") << lang;
            view->close();
        }
        {
            auto model = std::make_shared<AdultModel>();
            auto view = std::make_shared<ZELKAdultAuthView>(model);
            // The adult model records no load, so only the screen-script check gates show and the
            // element is waited for next.
            auto window = show(view, [&] { return true; });
            ASSERT_TRUE(window);
            ASSERT_TRUE(waitForElement(*window, "device_management"));
            // The local page keeps its own language; the description follows the model.
            const std::string shown = "String(!document.getElementById('device_management').classList.contains('hide'))";
            std::string answer;
            // Polls up to 500 times at 20 ms until the description loses its hide class, which it
            // should because the model enables it.
            for (int i = 0; i < 500 && answer != "true"; ++i) {
                auto reply = PageCheck::evaluateAndWait(*window, shown);
                answer = reply ? reply->first : "";
                if (answer != "true") std::this_thread::sleep_for(20ms);
            }
            EXPECT_EQ(answer, "true");
            // Always checked against English, whatever the UI language, since the page keeps its
            // own language.
            EXPECT_EQ(contractProblems(*window, "adult_certification", model->calls, "en"), std::vector<std::string>{});
            view->close();
        }
        {
            auto model = std::make_shared<MaintenanceModel>();
            auto view = std::make_shared<ZELKMaintenanceView>(model);
            auto window = show(view, [&] { return model->calls.waitFor("loaded"); });
            ASSERT_TRUE(window);
            EXPECT_EQ(contractProblems(*window, "server_popup", model->calls, lang), std::vector<std::string>{});
            // Read just after the contract check, so the countdown still shows the model's 3725
            // seconds.
            auto countdown = PageCheck::evaluateAndWait(*window, "document.getElementById('server').textContent");
            ASSERT_TRUE(countdown);
            EXPECT_EQ(countdown->first, "01:02:05");
            view->close();
        }
    }
}

// Each language gets a new model and view; the title is reached by XPath as the first h1 inside
// the nested divs.
TEST_F(SdkEngineTest, BlockUserLabelsWithQuotesShowVerbatimWithoutAPageError) {
    for (const char* lang : {"en", "ar"}) {
        setUILanguage(lang);
        auto model = std::make_shared<BlockModel>();
        auto view = std::make_shared<ZELKBlockUserView>(model);
        auto window = show(view, [&] { return model->calls.waitFor("loaded"); });
        ASSERT_TRUE(window);
        const auto labels = PageCheck::evaluateAndWait(
            *window, "document.getElementById('confirm').textContent + '|' + "
                     "document.getElementById('customer').textContent + '|' + "
                     "document.evaluate('/html/body/div/div/div/div[1]/h1', document, null, "
                     "XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.textContent");
        ASSERT_TRUE(labels);
        // The three texts come back joined by '|', each exactly as the model gave it.
        EXPECT_EQ(labels->first, "It's|O\"K|Blocked <account>");
        EXPECT_EQ(contractProblems(*window, "access_popup", model->calls, lang), std::vector<std::string>{});
        view->close();
    }
}

TEST_F(SdkEngineTest, SignInPagesKeepTheirContractsInEnglishAndArabic) {
    for (const char* lang : {"en", "ar"}) {
        setUILanguage(lang);
        {
            auto model = std::make_shared<IdpModel>();
            auto view = std::make_shared<ZELKSelectIDPView>(model);
            auto window = show(view, [&] { return model->calls.waitFor("loaded"); });
            ASSERT_TRUE(window);
            // The contract is checked first; the button text is read after, which assumes the
            // contract check left the page in place.
            EXPECT_EQ(contractProblems(*window, "idp_login", model->calls, lang), std::vector<std::string>{});
            // The provider's button carries its name, not only its logo's alt text.
            const auto name = PageCheck::evaluateAndWait(*window, "document.querySelector('ul.idp li button').textContent");
            ASSERT_TRUE(name);
            EXPECT_EQ(name->first, "Provider");
            view->close();
        }
        {
            auto model = std::make_shared<StandModel>();
            auto view = std::make_shared<ZELKLoginStandView>(model);
            // The stand model records no load, so the test waits for the stand_by element instead.
            auto window = show(view, [&] { return true; });
            ASSERT_TRUE(window);
            ASSERT_TRUE(waitForElement(*window, "stand_by"));
            EXPECT_EQ(contractProblems(*window, "login_stand_by", model->calls, lang), std::vector<std::string>{});
            view->close();
        }
        {
            // The root shows the form first; the terms page is then pushed on top of it.
            Calls calls;
            auto root = std::make_shared<Root>(calls);
            auto window = show(root, [&] { return calls.waitFor("form loaded"); });
            ASSERT_TRUE(window);
            std::string longTerms;
            // 200 paragraphs are meant to be far taller than the 600 px window, so the terms box
            // must overflow.
            for (int i = 0; i < 200; ++i) longTerms += "<p>Body</p>";
            root->pushItem(std::make_shared<ZELKLoginTermsView>("Terms", longTerms.c_str(), root.get(), root.get()));
            ASSERT_TRUE(waitForElement(*window, "terms_title"));
            // Long terms scroll inside their box: the window itself does not scroll, the title stays.
            const auto scrolls = PageCheck::evaluateAndWait(
                *window, "(document.scrollingElement.scrollHeight <= window.innerHeight) + '|' + "
                         "(document.getElementById('terms_contents').scrollHeight > "
                         "document.getElementById('terms_contents').clientHeight)");
            ASSERT_TRUE(scrolls);
            // "true|true" means the document fits the window while the terms box's content is
            // taller than the box.
            EXPECT_EQ(scrolls->first, "true|true") << lang;
            // Its one button pops the page: the form loads again.
            EXPECT_EQ(contractProblems(*window, "term_popup_2", lang,
                                       [&](const std::string&) { return root->getItemCount() == 1; }),
                      std::vector<std::string>{});
            // The form's second fill confirms the pop returned to it, and exactly one item is
            // left.
            EXPECT_TRUE(calls.waitFor("form loaded again"));
            EXPECT_EQ(root->getItemCount(), 1);
            root->close();
        }
    }
}

TEST_F(SdkEngineTest, RemotePagesOpenOnlyWebAddressesAndSignUpReturnsToTheForm) {
    // The fake tools record each xdg-open call with its arguments, which stand for opening an
    // address in the system browser.
    TestSupport::FakeTools tools;
    DevServer::Testing::DevServerOptions options;
    options.content = DevServer::Testing::demoContentFolder();
    DevServer::Testing::DevServerProcess server(options);

    // Clicks the element with that id through its XPath and returns the script's reply, or "no
    // reply" when the evaluation failed.
    auto click = [](ZELKWebViewWindow& window, const std::string& id) {
        const auto clicked = PageCheck::evaluateAndWait(window, PageCheck::clickScript("//*[@id='" + id + "']"));
        return clicked ? clicked->first : std::string("no reply");
    };

    auto agreement = std::make_shared<AgreementModel>(server.plainBaseUrl() + "/sdk/agreement");
    auto view = std::make_shared<ZELKAgreementView>(agreement);
    auto window = show(view, [&] { return agreement->calls.waitFor("loaded"); });
    ASSERT_TRUE(window);
    // Clicking local_file must not reach xdg-open; only full_terms does, so exactly one call is
    // awaited, and the final check confirms nothing else was opened.
    EXPECT_EQ(click(*window, "local_file"), "clicked");
    EXPECT_EQ(click(*window, "full_terms"), "clicked");
    ASSERT_TRUE(tools.waitForCalls("xdg-open", 1));
    EXPECT_EQ(click(*window, "agree"), "clicked");
    // The agree button's scheme URL reaches the model unchanged.
    EXPECT_TRUE(agreement->calls.waitFor("vnk://close?agree=1"));
    view->close();

    Calls calls;
    auto signUp = std::make_shared<SignUpModel>(server.plainBaseUrl() + "/sdk/signup");
    auto root = std::make_shared<Root>(calls);
    // The same window variable is reused for the root's new window.
    window = show(root, [&] { return calls.waitFor("form loaded"); });
    ASSERT_TRUE(window);
    root->pushItem(std::make_shared<ZELKSignUpView>(signUp, root.get(), root.get()));
    std::string title;
    for (int i = 0; i < 500 && title != "Create your account"; ++i) {
        // The "|| {}" keeps the script from throwing before the remote element exists, so it
        // answers an empty string instead.
        auto reply = PageCheck::evaluateAndWait(*window, "(document.getElementById('title') || {}).textContent || ''");
        title = reply ? reply->first : "";
        if (title != "Create your account") std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(title, "Create your account") << "the remote sign-up page did not load";
    // As with local_file, launcher must open nothing; help brings the xdg-open count to two.
    EXPECT_EQ(click(*window, "launcher"), "clicked");
    EXPECT_EQ(click(*window, "help"), "clicked");
    ASSERT_TRUE(tools.waitForCalls("xdg-open", 2));
    // Submit should finish the sign-up page and pop it, so the form fills again and one item
    // remains.
    EXPECT_EQ(click(*window, "submit"), "clicked");
    EXPECT_TRUE(calls.waitFor("form loaded again")) << "the sign-up page's finish did not return to the form";
    EXPECT_EQ(root->getItemCount(), 1);
    root->close();

    std::this_thread::sleep_for(300ms);  // a wrongly opened address would have been recorded by now
    // Exactly two addresses, in click order: any extra call, such as one from local_file or
    // launcher, makes the list differ.
    EXPECT_EQ(tools.callsOf("xdg-open"),
              (std::vector<std::vector<std::string>>{{"https://terms.example.test/full"},
                                                     {"https://help.example.test/signup?a=1"}}));
}

}  // namespace
}  // namespace ZELK::UI
