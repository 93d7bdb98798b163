// The remote-page, agreement, provider-choice and standby screens and the
// terms and sign-up sub-pages on FakeWebView: page messages as tables,
// which addresses reach the system browser, and released models.

#include "ui/sdk/tests/sdk_test_support.h"

#include "core/string_util.h"
#include "protocol/http_request.h"
#include "ui/sdk/agreement_view.h"
#include "ui/sdk/login_terms_items.h"
#include "ui/sdk/select_idp_view.h"
#include "ui/sdk/web_view_request_ui_view.h"
#include "ui/ui_manager.h"
#include "ui/view_ref.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

using SdkTest::CallLog;

// Builds a GET request with empty headers and an empty body for `url`. Every model here answers
// getRequest with one of these.
std::shared_ptr<Core::IHTTPRequest> requestFor(const std::string& url) {
    return std::make_shared<Core::HTTPRequest>(Core::URL(url), Core::HTTPMethod::Get, Core::HTTPHeader(), "");
}

// Encodes `text` with StringUtil::base64Encode. The agreement cases use it to build the
// openbrowser `url=` values that the screen decodes before deciding whether to open them.
std::string base64(const std::string& text) {
    return Core::StringUtil::base64Encode(text);
}

// ---- remote page ----

class RequestModel : public IZELKWebViewRequestUIModel {
public:
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> getRequest() override {
        return request;
    }
    int getShowTarget() override { return showTarget; }
    bool onSchemeProcess(const std::string& url) override {
        log.add(url);
        return url.rfind("zelksdk:", 0) == 0;
    }
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>> request =
        std::make_shared<Core::ObservableVariable<std::shared_ptr<Core::IHTTPRequest>>>(requestFor("https://a.test/1"));
    int showTarget = 0;
    CallLog log;
};

// Each scheme the fake fires reaches the model, in order, on the engine thread, and the model's
// answer is returned. After the model is released the screen answers false, but a new value set on
// the kept observable still triggers a load.
TEST(WebViewRequestUIView, EveryNavigationIsTheModelsAndAReleasedModelAnswersFalse) {
    auto model = std::make_shared<RequestModel>();
    auto view = ZELKWebViewRequestUIView::create(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    EXPECT_FALSE(fake->fireScheme("https://a.test/1"));
    EXPECT_TRUE(fake->fireScheme("zelksdk://anything?x=1"));
    EXPECT_EQ(model->log.calls(), (std::vector<std::string>{"https://a.test/1", "zelksdk://anything?x=1"}));
    EXPECT_EQ(model->log.threadOf("https://a.test/1"), fake->engineThreadId());
    auto observable = model->request;
    model.reset();
    EXPECT_FALSE(fake->fireScheme("zelksdk://anything"));
    observable->setValue(requestFor("https://a.test/later"));  // still followed: the screen keeps its subscription
    EXPECT_EQ(fake->loads().back().request->getURL().toString(), "https://a.test/later");
}

// For each target, the show target is checked before any show. Only target 0 then checks loading:
// the initial request and a.test/2 are never loaded, a.test/3 is loaded at the first show, and
// a.test/4 is loaded as soon as it is set.
TEST(WebViewRequestUIView, ShowTargetAndRequestChangesBeforeAndAfterTheFirstShow) {
    for (int target : {0, 1, 2}) {
        auto model = std::make_shared<RequestModel>();
        model->showTarget = target;
        auto view = ZELKWebViewRequestUIView::create(model);
        auto fake = SdkTest::fakeOf(view);
        // value_or(Layer) treats "no target recorded" the same as Layer. So only target 1 must
        // actively set Window.
        EXPECT_EQ(fake->showTarget().value_or(IZELKView::ShowTarget::Layer),
                  target == 1 ? IZELKView::ShowTarget::Window : IZELKView::ShowTarget::Layer)
            << target;
        // The load checks need a single screen, so targets 1 and 2 stop after the show-target
        // check.
        if (target != 0) continue;
        model->request->setValue(requestFor("https://a.test/2"));
        model->request->setValue(requestFor("https://a.test/3"));
        view->show();
        model->request->setValue(requestFor("https://a.test/4"));
        const auto loads = fake->loads();
        // Exactly two loads: the latest value at show time, then the change made after it. Values
        // that were replaced before the show are dropped.
        ASSERT_EQ(loads.size(), 2u);
        EXPECT_EQ(loads[0].request->getURL().toString(), "https://a.test/3");
        EXPECT_EQ(loads[1].request->getURL().toString(), "https://a.test/4");
    }
}

// A stress test with no assertions. A second thread keeps setting new requests while 50 screens
// are created, shown and dropped. It passes if notices that arrive during teardown neither crash
// nor hang.
TEST(WebViewRequestUIView, ANoticeWhileTheScreenIsDestroyedNeverReachesIt) {
    auto model = std::make_shared<RequestModel>();
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        // `i` gives every notice a distinct address. `stop` is atomic because the main thread
        // writes it while this loop reads it.
        for (int i = 0; !stop; ++i) model->request->setValue(requestFor("https://a.test/" + std::to_string(i)));
    });
    for (int i = 0; i < 50; ++i) {
        auto view = ZELKWebViewRequestUIView::create(model);
        view->show();
    }
    // The notifier is stopped and joined before `model` leaves scope, so the thread never calls
    // setValue on a destroyed model.
    stop = true;
    notifier.join();
}

// A derived screen whose constructor sets the model's request, as another
// thread's notice can while the screen is being made.
class SetsTheRequestWhileMade : public ZELKWebViewRequestUIView {
public:
    // Passes the raw new object to the base's `following`. The test below expects nothing to be
    // loaded through that object until its constructor has finished.
    static std::shared_ptr<SetsTheRequestWhileMade> create(const std::shared_ptr<RequestModel>& model) {
        return following(new SetsTheRequestWhileMade(model));
    }
    // Counts loads that arrive before the constructor body sets `made`, then forwards the load to
    // the base screen.
    void loadRequest(const std::shared_ptr<Core::IHTTPRequest>& request) override {
        loadsBeforeMade += made ? 0 : 1;
        ZELKWebViewRequestUIView::loadRequest(request);
    }
    int loadsBeforeMade = 0;

private:
    // Sets the model's request from inside the constructor, before `made` turns true. Any load
    // that this notice triggered immediately would be counted in loadsBeforeMade.
    explicit SetsTheRequestWhileMade(const std::shared_ptr<RequestModel>& model) : ZELKWebViewRequestUIView(model) {
        model->request->setValue(requestFor("https://a.test/set-while-made"));
        made = true;
    }
    bool made = false;
};

// The request set during construction must not load early (the count stays 0). It is loaded at the
// first show, and a later change is loaded after it, giving exactly two loads.
TEST(WebViewRequestUIView, ARequestSetWhileTheScreenIsMadeIsLoadedOnceItIsWhole) {
    auto model = std::make_shared<RequestModel>();
    auto view = SetsTheRequestWhileMade::create(model);
    EXPECT_EQ(view->loadsBeforeMade, 0);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    model->request->setValue(requestFor("https://a.test/after"));
    const auto loads = fake->loads();
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].request->getURL().toString(), "https://a.test/set-while-made");
    EXPECT_EQ(loads[1].request->getURL().toString(), "https://a.test/after");
}

// ---- agreement ----

class AgreementModel : public IZELKAgreementModel {
public:
    // Scheme addresses are logged with a "scheme:" prefix, so one log can tell them apart from the
    // "loaded" entry.
    void onPageLoaded() override { log.add("loaded"); }
    std::shared_ptr<Core::IHTTPRequest> getRequest() override { return requestFor("https://agreement.test/page"); }
    void onSchemeURL(const std::string& url) override { log.add("scheme:" + url); }
    CallLog log;
};

// Checks openbrowser, matched in any letter case, which base64-decodes `url` and opens only http
// and https addresses. A missing, empty or undecodable value, or any other kind of address, is
// still answered true but opens nothing. Other vnk hosts go to onSchemeURL. Other schemes are
// answered false without reaching the model.
TEST(AgreementView, OpenBrowserOpensOnlyWebAddressesAndOtherHostsGoToTheModel) {
    auto model = std::make_shared<AgreementModel>();
    auto view = std::make_shared<ZELKAgreementView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    const struct {
        std::string url;
        bool answer;
        std::vector<std::string> opened;
        std::vector<std::string> calls;
    } cases[] = {
        {"vnk://openbrowser?url=" + base64("https://terms.test/full"), true, {"https://terms.test/full"}, {}},
        {"VNK://OPENBROWSER?url=" + base64("http://terms.test/"), true, {"http://terms.test/"}, {}},
        {"vnk://openbrowser", true, {}, {}},
        {"vnk://openbrowser?url=", true, {}, {}},
        {"vnk://openbrowser?url=" + base64("file:///etc/passwd"), true, {}, {}},
        {"vnk://openbrowser?url=" + base64("zelklauncher://start?gameid=1"), true, {}, {}},
        {"vnk://openbrowser?url=" + base64("\\\\server\\share\\x.exe"), true, {}, {}},
        {"vnk://openbrowser?url=%%%", true, {}, {}},
        {"vnk://close?agree=1", true, {}, {"scheme:vnk://close?agree=1"}},
        {"zelksdk://ui?button=close", false, {}, {}},
        {"https://agreement.test/page", false, {}, {}},
    };
    for (const auto& c : cases) {
        // Both logs are cleared for every case, so each row is compared only with the calls it
        // caused.
        FakeUILibrary::clearCalls();
        model->log.clear();
        EXPECT_EQ(fake->fireScheme(c.url), c.answer) << c.url;
        EXPECT_EQ(SdkTest::openedAddresses(), c.opened) << c.url;
        EXPECT_EQ(model->log.calls(), c.calls) << c.url;
    }
    // A page-load event must reach onPageLoaded. The log was last cleared for the final table row,
    // which logged nothing.
    fake->firePageLoad();
    EXPECT_EQ(model->log.calls(), std::vector<std::string>{"loaded"});
    // Once the model is released, even a valid openbrowser request is answered false and opens
    // nothing.
    model.reset();
    FakeUILibrary::clearCalls();
    EXPECT_FALSE(fake->fireScheme("vnk://openbrowser?url=" + base64("https://terms.test/full")));
    EXPECT_EQ(SdkTest::openedAddresses(), std::vector<std::string>{});
}

class TermsModel : public IZELKTermsOfAgreementViewModel {
public:
    // `log` is declared before `close`, so it is already constructed when the command takes a
    // reference to it. Reordering the members would bind the command to an unbuilt log.
    explicit TermsModel(std::string address) : url(std::move(address)), close(SdkTest::loggedCommand(log, "close")) {}
    std::shared_ptr<Core::IHTTPRequest> getRequest() override { return requestFor(url); }
    ICommand& getCloseCommand() override { return *close; }
    std::string url;
    CallLog log;
    std::shared_ptr<SdkTest::LoggedCommand> close;
};

// Writes "delegate closed" into the log the model's close command also uses. That lets a single
// ordered list show which of the two ran first. The log must outlive the delegate.
class Delegate : public ZELKViewDelegate {
public:
    explicit Delegate(CallLog& log) : log_(log) {}
    void onShow(const IZELKView*) override {}
    void onClose(const IZELKView*) override { log_.add("delegate closed"); }

private:
    CallLog& log_;
};

// Only the exact address "about:blank" makes the page run the white-background script;
// "about:blankx" does not. The close button is enabled before showing. The zelksdk close scheme is
// not handled. A native close runs the model's close command first, then the delegate's onClose.
TEST(TermsOfAgreementView, BlankPageTurnsWhiteAndClosingRunsTheCloseCommandBeforeTheDelegate) {
    const struct {
        const char* url;
        bool white;
    } cases[] = {{"about:blank", true}, {"https://terms.test/", false}, {"about:blankx", false}};
    for (const auto& c : cases) {
        auto model = std::make_shared<TermsModel>(c.url);
        auto view = std::make_shared<ZELKTermsOfAgreementView>(model);
        auto delegate = std::make_shared<Delegate>(model->log);
        view->setUIDelegate(delegate);
        auto fake = SdkTest::fakeOf(view);
        // The optional is compared with true, so the screen must have actually set the button
        // state; an unset value fails.
        EXPECT_EQ(fake->closeButtonEnabled(), std::optional<bool>(true));
        view->show();
        fake->firePageLoad();
        if (c.white) {
            // The script runs asynchronously, so the test waits for it. Exactly one script
            // starting with "document.body" must have run.
            EXPECT_EQ(SdkTest::waitForScripts(*fake, "document.body", 1),
                      std::vector<std::string>{"document.body.style.backgroundColor = \"white\";"});
        }
        EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=close"));
        fake->fireNativeClose();
        // The close path finishes asynchronously, so the test waits for the last step before
        // checking the order of both entries.
        ASSERT_TRUE(model->log.waitFor("delegate closed")) << c.url;
        EXPECT_EQ(model->log.calls(), (std::vector<std::string>{"close", "delegate closed"})) << c.url;
        // For the other addresses, no script starting with "document.body" may have run by the
        // time the close has finished.
        if (!c.white) {
            EXPECT_TRUE(SdkTest::scriptsStartingWith(*fake, "document.body").empty()) << c.url;
        }
    }
}

// ---- provider choice and standby ----

class IdpModel : public IZELKV4SelectIDPModel {
public:
    // Three providers, "one", "two" and "three", each get a command that logs its own name and an
    // image "img/<name>.png". The fields are given in the order command, image, name.
    IdpModel() : close(SdkTest::loggedCommand(log, "close")), check(SdkTest::loggedCommand(log, "check")) {
        for (const char* name : {"one", "two", "three"})
            providers.push_back({SdkTest::loggedCommand(log, name), std::string("img/") + name + ".png", name});
    }
    void onPageLoaded() override { log.add("loaded"); }
    std::string getTitle() override { return "Sign in"; }
    ICommand& getCloseCommand() override { return *close; }
    std::vector<ZELKIdpItem> getIdpList() override { return providers; }
    bool isCheckBoxVisible() override { return checkVisible; }
    ICommand& getCheckBoxCommand() override { return *check; }
    std::string getCheckBoxText() override { return "Remember"; }
    std::string getNoticeText() override { return "Notice"; }
    CallLog log;
    std::shared_ptr<SdkTest::LoggedCommand> close, check;
    std::vector<ZELKIdpItem> providers;
    bool checkVisible = true;
};

// Close is matched with any letter case in the scheme and in the button value, and with any host,
// including an empty one. Another button value, another scheme or a missing button is answered
// false. A disabled command or a released model also gives false.
TEST(SelectIDPView, CloseIgnoresLetterCaseAndHostAndNeedsARunnableCommand) {
    SdkTest::SourcePages pages;
    auto model = std::make_shared<IdpModel>();
    auto view = std::make_shared<ZELKSelectIDPView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    const struct {
        const char* url;
        bool answer;
        bool closes;
    } cases[] = {
        {"zelksdk://ui?button=close", true, true},  {"ZELKSDK://other?button=CLOSE", true, true},
        {"zelksdk://?button=Close", true, true},    {"zelksdk://ui?button=ok", false, false},
        {"https://ui/?button=close", false, false}, {"zelksdk://ui", false, false},
    };
    for (const auto& c : cases) {
        model->log.clear();
        EXPECT_EQ(fake->fireScheme(c.url), c.answer) << c.url;
        EXPECT_EQ(model->log.calls(), c.closes ? std::vector<std::string>{"close"} : std::vector<std::string>{})
            << c.url;
        if (c.closes) {
            // The log is read right after fireScheme, without waiting. So the close command runs
            // synchronously, on the engine thread.
            EXPECT_EQ(model->log.threadOf("close"), fake->engineThreadId()) << c.url;
        }
    }
    // With canExcute false the close command is not run, and the scheme is answered false.
    model->close->enabled = false;
    EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=close"));
    model.reset();
    EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=close"));
}

// With the check box both visible and hidden, the second list entry's button is bound, and a
// fourth entry does not exist with three providers. The "check_1" element is bound too. Provider
// commands run on the UI thread. When hidden, exactly two hiding scripts run, and one notice
// script runs either way.
TEST(SelectIDPView, ProvidersAreListedAndBoundInOrderAndTheCheckBoxBlockHidesOnRequest) {
    SdkTest::SourcePages pages;
    for (bool visible : {true, false}) {
        auto model = std::make_shared<IdpModel>();
        model->checkVisible = visible;
        auto view = std::make_shared<ZELKSelectIDPView>(model);
        auto fake = SdkTest::fakeOf(view);
        view->show();
        fake->firePageLoad();
        ASSERT_TRUE(model->log.waitFor("loaded"));
        // XPath positions count from 1, so li[2] is the provider "two".
        EXPECT_EQ(fake->fireElementEvent("/html/body/div/div/div/ul/li[2]/button"), 1);
        // There are only three providers, so nothing is bound at li[4] and the fake reports 0.
        EXPECT_EQ(fake->fireElementEvent("/html/body/div/div/div/ul/li[4]/button"), 0);
        EXPECT_EQ(fake->fireElementEvent("check_1"), 1);
        ASSERT_TRUE(model->log.waitFor("check"));
        ASSERT_TRUE(model->log.waitFor("two"));
        // Provider commands run on the UI manager's thread, unlike the close command, which ran on
        // the engine thread.
        EXPECT_EQ(model->log.threadOf("two"), getUIManager()->getUIThreadID());
        // Scripts run in order on the screen's worker: the notice comes before any hiding.
        auto count = [&](const char* text) {
            std::size_t found = 0;
            for (const std::string& script : fake->evaluatedScripts()) found += script.find(text) != std::string::npos;
            return found;
        };
        const char* hidden = ".style.visibility = \"hidden\"";
        EXPECT_TRUE(SdkTest::eventually([&] { return count("p[2]/span") == 1 && count(hidden) == (visible ? 0u : 2u); }));
        EXPECT_EQ(count(hidden), visible ? 0u : 2u);
    }
}

// Image source and name go into single-quoted attributes, with ' escaped as &#39; and & escaped as
// &amp;. For example, "B&'" becomes alt='B&amp;&#39;'. The name never appears as button text, and
// an empty list gives an empty string.
TEST(SelectIDPView, ProviderEntriesKeepTheirTextsInsideTheirAttributes) {
    EXPECT_EQ(ZELKSelectIDPView::providerListHtml({{nullptr, "a.png", "A"}}),
              "<li><img src='a.png' alt='A' /><button type='button'></button></li>");
    EXPECT_EQ(ZELKSelectIDPView::providerListHtml({{nullptr, "x' onerror='alert(1)", "B&'"}}),
              "<li><img src='x&#39; onerror=&#39;alert(1)' alt='B&amp;&#39;' /><button type='button'></button></li>");
    EXPECT_EQ(ZELKSelectIDPView::providerListHtml({}), "");
}

class StandModel : public IZELKLoginStandModel {
public:
    StandModel() : cancel(SdkTest::loggedCommand(log, "cancel")) {}
    // The angle brackets let the test check that the wait text is HTML-escaped in the page.
    std::string getWaitText() override { return "Waiting <for> you"; }
    std::string getCancelText() override { return "Cancel"; }
    ICommand* getCancelCommand() override { return cancel.get(); }
    CallLog log;
    std::shared_ptr<SdkTest::LoggedCommand> cancel;
};

// The page is loaded once, as an HTML string. Its text is escaped ("<for>" becomes "&lt;for&gt;"),
// it carries lang="en", and no "{%" template marker is left in it. The cancel scheme is not
// handled; only the element at kCancelXPath runs the cancel command.
TEST(LoginStandView, PageIsCompiledFromTheLocalisedPageAndOnlyTheCancelButtonActs) {
    SdkTest::SourcePages pages;
    auto model = std::make_shared<StandModel>();
    auto view = std::make_shared<ZELKLoginStandView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    fake->firePageLoad();
    const auto loads = fake->loads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].kind, FakeWebView::Load::HTMLString);
    EXPECT_NE(loads[0].page.find("Waiting &lt;for&gt; you"), std::string::npos);
    EXPECT_NE(loads[0].page.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_EQ(loads[0].page.find("{%"), std::string::npos);
    EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=cancel"));
    EXPECT_EQ(fake->fireElementEvent(ZELKLoginStandView::kCancelXPath), 1);
    ASSERT_TRUE(model->log.waitFor("cancel"));

    // With an empty model pointer, the screen still loads, but the page it loads is an empty
    // string.
    auto empty = std::make_shared<ZELKLoginStandView>(std::weak_ptr<IZELKLoginStandModel>());
    auto emptyFake = SdkTest::fakeOf(empty);
    empty->show();
    EXPECT_EQ(emptyFake->loads()[0].page, "");
}

// Runs after every click posted so far: the UI thread takes jobs in order.
void settleClicks(CallLog& log) {
    // The UI thread takes jobs in order, so once this job has logged "settled", every click posted
    // before it has run. An ASSERT in a void helper returns only from the helper, not from the
    // calling test.
    ASSERT_TRUE(getUIManager()->post([&log] { log.add("settled"); }));
    ASSERT_TRUE(log.waitFor("settled"));
}

// After the page is bound, the first provider is removed, leaving "two" and "three". Both clicks
// still report a bound handler. li[3] now has no command and does nothing, while li[1] runs "two",
// the command at that position when the click is handled.
TEST(SelectIDPView, ProviderClicksTakeTheCommandAtTheirPositionInTheListOfTheMoment) {
    SdkTest::SourcePages pages;
    auto model = std::make_shared<IdpModel>();
    auto view = std::make_shared<ZELKSelectIDPView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    fake->firePageLoad();
    ASSERT_TRUE(model->log.waitFor("loaded"));
    model->providers.erase(model->providers.begin());
    model->log.clear();
    EXPECT_EQ(fake->fireElementEvent("/html/body/div/div/div/ul/li[3]/button"), 1);
    EXPECT_EQ(fake->fireElementEvent("/html/body/div/div/div/ul/li[1]/button"), 1);
    settleClicks(model->log);
    // "two" comes before "settled", and nothing for li[3] appears anywhere.
    EXPECT_EQ(model->log.calls(), (std::vector<std::string>{"two", "settled"}));
}

// Clicks on the provider, check box and cancel buttons after the screen's
// model is released. With the commands kept elsewhere a click must not run
// them; with the commands gone with the model it must not touch them.
TEST(SignInViews, ClicksAfterTheModelIsReleasedDoNothing) {
    SdkTest::SourcePages pages;
    // Runs both with the commands also owned by `kept`, so they outlive the models, and with the
    // models as their last owners.
    for (bool keepCommands : {true, false}) {
        CallLog log;
        auto idp = std::make_shared<IdpModel>();
        // Each command is replaced with one that logs into the local `log`, which outlives the
        // models. The models' own logs die with them.
        idp->check = SdkTest::loggedCommand(log, "check");
        for (ZELKIdpItem& provider : idp->providers) provider.command = SdkTest::loggedCommand(log, provider.name);
        auto stand = std::make_shared<StandModel>();
        stand->cancel = SdkTest::loggedCommand(log, "cancel");
        std::vector<std::shared_ptr<ICommand>> kept;
        if (keepCommands) {
            kept = {idp->check, stand->cancel};
            for (const ZELKIdpItem& provider : idp->providers) kept.push_back(provider.command);
        }

        auto idpView = std::make_shared<ZELKSelectIDPView>(idp);
        auto idpFake = SdkTest::fakeOf(idpView);
        idpView->show();
        idpFake->firePageLoad();
        ASSERT_TRUE(idp->log.waitFor("loaded"));
        auto standView = std::make_shared<ZELKLoginStandView>(stand);
        auto standFake = SdkTest::fakeOf(standView);
        standView->show();
        standFake->firePageLoad();

        // The weak pointers prove that no screen keeps its model alive, so the clicks really do
        // meet released models.
        std::weak_ptr<IdpModel> idpGone = idp;
        std::weak_ptr<StandModel> standGone = stand;
        idp.reset();
        stand.reset();
        ASSERT_TRUE(idpGone.expired() && standGone.expired());
        // Each element must still report a bound handler, yet the final log may hold only
        // "settled".
        for (const char* element : {"/html/body/div/div/div/ul/li[2]/button", "check_1"})
            EXPECT_EQ(idpFake->fireElementEvent(element), 1) << element;
        EXPECT_EQ(standFake->fireElementEvent(ZELKLoginStandView::kCancelXPath), 1);
        settleClicks(log);
        EXPECT_EQ(log.calls(), std::vector<std::string>{"settled"}) << "commands kept: " << keepCommands;
    }
}

// ---- terms and sign-up sub-pages ----

class SignUpModel : public IZELKSignUpViewModel {
public:
    void onSignUpLoginPage() override {}
    std::shared_ptr<Core::IHTTPRequest> getRequest() override { return requestFor("https://signup.test/join"); }
};

// A minimal root item: it binds and fills nothing, answers every scheme false, and passes the page
// name "login_popup/html/login_popup_1" to the base.
class FormItem : public ZELKBaseWebViewUIItem {
public:
    FormItem(ZELKWebViewUIItemDelegate* root, IZELKWebViewJavascriptController* controller)
        : ZELKBaseWebViewUIItem("login_popup/html/login_popup_1", root, controller) {}
    void bind() override {}
    void fill() override {}
    bool onSchemeProcess(const std::string&) override { return false; }
};

class Root : public ZELKRootWebViewUI {
public:
    // The root starts with one item, a FormItem that receives the root as both its delegate and
    // its controller. The pushes in the tests below therefore bring the count to 2.
    Root() : ZELKRootWebViewUI(std::make_shared<FormItem>(this, this)) {}
};

// The back button is matched with any letter case in the scheme and in the value, and with any
// host. It pops the terms page. "zelk" and button=close are not handled. The first terms load
// carries its title in an h1, its body as raw HTML, and the login popup path as its base.
TEST(LoginTermsView, BackInAnyLetterCasePopsTheTermsPage) {
    SdkTest::SourcePages pages;
    auto root = std::make_shared<Root>();
    auto fake = SdkTest::fakeOf(root);
    root->show();
    const struct {
        const char* url;
        bool answer;
    } cases[] = {
        {"zelksdk://ui?button=close", false},  {"zelk://ui?button=back", false},
        {"ZELKSDK://x?button=BACK", true},     {"zelksdk://ui?button=back", true},
    };
    for (const auto& c : cases) {
        root->pushItem(std::make_shared<ZELKLoginTermsView>("Terms", "<b>Body</b>", root.get(), root.get()));
        ASSERT_EQ(root->getItemCount(), 2);
        EXPECT_EQ(fake->fireScheme(c.url), c.answer) << c.url;
        EXPECT_EQ(root->getItemCount(), c.answer ? 1 : 2) << c.url;
        // An unhandled case leaves the terms page on the stack, so it is popped here so that every
        // case starts from one item.
        if (!c.answer) root->popItem();
    }
    const auto loads = fake->loads();
    ASSERT_GE(loads.size(), 2u);
    EXPECT_NE(loads[1].page.find(">Terms</h1>"), std::string::npos);
    EXPECT_NE(loads[1].page.find("<b>Body</b>"), std::string::npos);
    EXPECT_EQ(loads[1].base, getLoginPopupPath());
}

// The sign-up url value is percent-decoded once, and only a resulting http or https address is
// opened. A value still encoded after one decoding is not opened. "%4" cannot be decoded, stays as
// written, and is opened. The openbrowser scheme must be lowercase "zelk". Showlogin pops only
// when written exactly as "zelksdk", host "ui" and lowercase value.
TEST(SignUpView, ShowLoginPopsAndOpenBrowserOpensOnlyDecodedWebAddresses) {
    SdkTest::SourcePages pages;
    auto model = std::make_shared<SignUpModel>();
    auto root = std::make_shared<Root>();
    auto fake = SdkTest::fakeOf(root);
    root->show();
    const struct {
        const char* url;
        bool answer;
        std::vector<std::string> opened;
        int itemsAfter;
    } cases[] = {
        {"zelk://openbrowser?url=https%3A%2F%2Fhelp.test%2Fa%3Fb%3D1", true, {"https://help.test/a?b=1"}, 2},
        {"zelk://openbrowser?url=https%253A%252F%252Fhelp.test", true, {}, 2},  // still encoded once: not a web address
        {"zelk://openbrowser?url=https://help.test/%4", true, {"https://help.test/%4"}, 2},
        {"zelk://openbrowser?url=zelklauncher%3A%2F%2Fstart%3Fgameid%3D1", true, {}, 2},
        {"zelk://openbrowser?url=file%3A%2F%2F%2Fetc%2Fpasswd", true, {}, 2},
        {"zelk://openbrowser", true, {}, 2},
        {"ZELK://openbrowser?url=https%3A%2F%2Fhelp.test", false, {}, 2},
        {"zelk://other?url=https%3A%2F%2Fhelp.test", false, {}, 2},
        {"https://signup.test/main/login", false, {}, 2},
        {"ZELKSDK://ui?button=showlogin", false, {}, 2},
        {"zelksdk://ui?button=Showlogin", false, {}, 2},
        {"zelksdk://other?button=showlogin", false, {}, 2},
        {"zelksdk://ui?button=showlogin", true, {}, 1},
    };
    // Pushed once, so every row runs on the same sub-page until the last row pops it.
    root->pushItem(std::make_shared<ZELKSignUpView>(model, root.get(), root.get()));
    for (const auto& c : cases) {
        FakeUILibrary::clearCalls();
        EXPECT_EQ(fake->fireScheme(c.url), c.answer) << c.url;
        EXPECT_EQ(SdkTest::openedAddresses(), c.opened) << c.url;
        EXPECT_EQ(root->getItemCount(), c.itemsAfter) << c.url;
    }
    const auto loads = fake->loads();
    // Three loads: the root item at show, the sign-up request, and the root item's page again
    // after the pop.
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[1].request->getURL().toString(), "https://signup.test/join");
    EXPECT_EQ(loads[2].page, "login_popup/html/login_popup_1");

    model.reset();  // without a model the sub-page is empty
    // A sub-page built with no model loads an empty HTML string.
    root->pushItem(std::make_shared<ZELKSignUpView>(std::weak_ptr<IZELKSignUpViewModel>(), root.get(), root.get()));
    EXPECT_EQ(fake->loads().back().kind, FakeWebView::Load::HTMLString);
    EXPECT_EQ(fake->loads().back().page, "");
}

// ---- creators ----

TEST(AccountViewCreators, EachCreatorRegistersItsScreenWhileItsReferenceLives) {
    // Each creator returns a non-null reference, and the view count rises by one per reference
    // while the references live. The models stay alive after the inner scope, so the count's
    // return to `before` comes from dropping the references.
    SdkTest::SourcePages pages;
    auto idp = std::make_shared<IdpModel>();
    auto stand = std::make_shared<StandModel>();
    auto agreement = std::make_shared<AgreementModel>();
    auto terms = std::make_shared<TermsModel>("https://terms.test/");
    auto request = std::make_shared<RequestModel>();
    const std::size_t before = getUIManager()->viewCount();
    {
        std::vector<std::shared_ptr<ZELKViewRef>> refs = {
            UIFactory::createSelectIDPView(idp),       UIFactory::createLoginStandView(stand),
            UIFactory::createAgreementView(agreement), UIFactory::createTermsOfAgreementView(terms),
            UIFactory::createWebViewRequestUI(request),
        };
        for (const auto& ref : refs) ASSERT_TRUE(ref);
        EXPECT_EQ(getUIManager()->viewCount(), before + refs.size());
    }
    EXPECT_EQ(getUIManager()->viewCount(), before);
}

}  // namespace
}  // namespace ZELK::UI
