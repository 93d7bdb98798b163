// The message pop-up, adult certification, block-user and maintenance
// screens on FakeWebView: each screen's page messages as one table (answer,
// model call and its thread), what reaches the page, and released models.

#include "ui/sdk/tests/sdk_test_support.h"

#include "ui/sdk/adult_auth_view.h"
#include "ui/sdk/block_user_view.h"
#include "ui/sdk/maintenance_view.h"
#include "ui/sdk/message_popup_view.h"
#include "ui/ui_language.h"
#include "ui/ui_manager.h"
#include "ui/view_ref.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

using SdkTest::CallLog;

// The thread a model call is expected to run on. None skips the thread check.
enum class Thread { None, Engine, Worker, UI };

struct MessageCase {
    const char* url;
    bool answer;
    // With no call expected, the checker waits briefly and then requires the log to be empty.
    const char* call;  // "" for none
    Thread thread;
};

// Fires each message and checks answer, call and thread; `worker` tells the
// screen's command worker apart from the engine and UI threads.
void checkMessages(FakeWebView& fake, CallLog& log, const std::vector<MessageCase>& cases) {
    for (const MessageCase& c : cases) {
        log.clear();
        EXPECT_EQ(fake.fireScheme(c.url), c.answer) << c.url;
        // A message that should cause no call is given 20 ms, so a command that was wrongly queued
        // can show up in the log before the empty check.
        if (std::string(c.call).empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a wrongly queued command would run by now
            EXPECT_EQ(log.calls(), std::vector<std::string>{}) << c.url;
            continue;
        }
        // Calls may run on another thread, so waitFor polls the log. The next check requires
        // exactly this one call.
        ASSERT_TRUE(log.waitFor(c.call)) << c.url << " never called " << c.call;
        EXPECT_EQ(log.calls(), std::vector<std::string>{c.call}) << c.url;
        const std::thread::id thread = log.threadOf(c.call);
        switch (c.thread) {
        case Thread::Engine: EXPECT_EQ(thread, fake.engineThreadId()) << c.url; break;
        case Thread::UI: EXPECT_EQ(thread, getUIManager()->getUIThreadID()) << c.url; break;
        // Only thread ids are known here, so the worker is identified by being neither the engine
        // thread, the UI thread nor the test thread.
        case Thread::Worker:
            EXPECT_NE(thread, fake.engineThreadId()) << c.url;
            EXPECT_NE(thread, getUIManager()->getUIThreadID()) << c.url;
            EXPECT_NE(thread, std::this_thread::get_id()) << c.url;
            break;
        case Thread::None: break;
        }
    }
}

// ---- message pop-up ----

class PopupModel : public IZELKMessagePopupModel {
public:
    explicit PopupModel(CallLog& log) : log_(log) {}
    void onPageLoaded() override { log_.add("loaded"); }
    std::string getTitle() override { return title; }
    std::string getMessage() override { return message; }
    bool isCloseButtonEnabled() override { return close; }
    bool isCancelButtonEnabled() override { return cancel; }
    std::string getCancelButtonText() override { return "Cancel"; }
    bool isConfirmButtonEnabled() override { return confirm; }
    std::string getConfirmButtonText() override { return confirmText; }
    void onCloseButton() override { log_.add("close"); }
    void onCancelButton() override { log_.add("cancel"); }
    void onConfirmButton() override { log_.add("ok"); }

    std::string title, message = "Hello", confirmText = "OK";
    bool close = false, cancel = false, confirm = false;

private:
    CallLog& log_;
};

TEST(MessagePopupView, MessagesNeedTheAppSchemeAndHostAndRunTheActionOnTheEngineThread) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<PopupModel>(log);
    auto view = std::make_shared<ZELKMessagePopupView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    // Only scheme "zelksdk", host "ui" and a lowercase button name "ok", "cancel" or "close" are
    // accepted; a trailing "/" after the host is allowed. "OK", an empty button, another host,
    // https and http are all refused, and none of them call the model.
    checkMessages(*fake, log,
                  {
                      {"zelksdk://ui?button=ok", true, "ok", Thread::Engine},
                      {"zelksdk://ui?button=cancel", true, "cancel", Thread::Engine},
                      {"zelksdk://ui/?button=close", true, "close", Thread::Engine},
                      {"zelksdk://ui?button=OK", false, "", Thread::None},
                      {"zelksdk://ui?button=", false, "", Thread::None},
                      {"zelksdk://ui", false, "", Thread::None},
                      {"zelksdk://other?button=ok", false, "", Thread::None},
                      {"https://ui/?button=ok", false, "", Thread::None},  // another origin's redirect
                      {"http://ui/?button=close", false, "", Thread::None},
                  });
    // The test held the only owner, so after this reset the view finds no model and refuses even a
    // valid message.
    model.reset();
    checkMessages(*fake, log, {{"zelksdk://ui?button=ok", false, "", Thread::None}});
}

TEST(MessagePopupView, TemplateValuesFollowTheModelsSwitches) {
    SdkTest::SourcePages pages;
    CallLog log;
    PopupModel model(log);
    struct Case {
        const char* name;
        std::string title;
        bool cancel, confirm, close;
        // A value of "-" means the key must be absent from the bind object rather than empty.
        std::vector<std::pair<const char*, const char*>> values;  // key, value ("-": absent)
    };
    // Each switched-off part is marked "hide" and its text key is left out. "use_button_2" is
    // "btn_2" only when both cancel and confirm are enabled. The title is HTML-escaped, " becoming
    // &quot;.
    const Case cases[] = {
        {"defaults", "", false, false, false,
         {{"enable_title", "hide"}, {"popup_title", "-"}, {"button_cancel_enable", "hide"}, {"button_cancel", "-"},
          {"button_confirm_enable", "hide"}, {"button_close_enable", "hide"}, {"use_button_2", ""},
          {"popup_message", "Hello"}}},
        {"two buttons", "Notice", true, true, false,
         {{"enable_title", ""}, {"popup_title", "Notice"}, {"button_cancel_enable", ""}, {"button_cancel", "Cancel"},
          {"button_confirm_enable", ""}, {"button_confirm", "OK"}, {"button_close_enable", "hide"},
          {"use_button_2", "btn_2"}}},
        {"confirm and close", "A <b> & \"c\"", false, true, true,
         {{"popup_title", "A &lt;b&gt; &amp; &quot;c&quot;"}, {"button_close_enable", ""}, {"use_button_2", ""}}},
    };
    for (const Case& c : cases) {
        model.title = c.title;
        model.cancel = c.cancel;
        model.confirm = c.confirm;
        model.close = c.close;
        // The bind object is built straight from the model pointer, without a view or page.
        Core::ZELKJson values = ZELKMessagePopupView::makeBindObject(&model);
        for (const auto& [key, value] : c.values) {
            if (std::string(value) == "-") EXPECT_FALSE(values.contains(key)) << c.name << " " << key;
            else EXPECT_EQ(values[key].getString(), value) << c.name << " " << key;
        }
        // js_lang_code follows the UI language, which is "en" here.
        EXPECT_EQ(values["js_lang_code"].getString(), "en") << c.name;
    }
}

TEST(MessagePopupView, PageIsCompiledOnceAndEachLoadTellsTheModel) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<PopupModel>(log);
    model->title = "Update";
    model->message = "Line 1<br />Line 2";
    auto view = std::make_shared<ZELKMessagePopupView>(model);
    // The page is compiled in the constructor, so this later title never reaches it.
    model->title = "changed later";
    auto fake = SdkTest::fakeOf(view);
    view->show();
    // Two loads leave one recorded page, but each load calls onPageLoaded, giving two "loaded"
    // entries.
    fake->firePageLoad();
    fake->firePageLoad();
    const auto loads = fake->loads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_NE(loads[0].page.find(">Update</h1>"), std::string::npos);
    EXPECT_NE(loads[0].page.find("Line 1<br />Line 2"), std::string::npos);
    // The message's <br /> passes through unescaped, and no "{%" placeholder is left in the
    // compiled page.
    EXPECT_EQ(loads[0].page.find("{%"), std::string::npos);
    EXPECT_EQ(loads[0].base, (TestSupport::sourcePath("resources/html") / "default_popup_1" / "html").string());
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"loaded", "loaded"}));
}

// ---- adult certification ----

class AdultModel : public IZELKAdultAuthModel {
public:
    explicit AdultModel(CallLog& log)
        : phone(SdkTest::loggedCommand(log, "phone_auth")), close(SdkTest::loggedCommand(log, "close")) {}
    bool isEnableDeviceManagementDescription() override { return description; }
    std::shared_ptr<ICommand> getPhoneAuthCommand() override { return phone; }
    std::shared_ptr<ICommand> getCloseCommand() override { return close; }
    bool description = true;
    std::shared_ptr<SdkTest::LoggedCommand> phone, close;
};

TEST(AdultAuthView, ButtonsRunTheirCommandsOnTheCommandWorker) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<AdultModel>(log);
    auto view = std::make_shared<ZELKAdultAuthView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    // Scheme, host and button are all case-sensitive here: "Close", "ZELKSDK" and "UI" are
    // refused. The two known buttons run their commands on the command worker, not on the engine
    // or UI thread.
    checkMessages(*fake, log,
                  {
                      {"zelksdk://ui?button=phone_auth", true, "phone_auth", Thread::Worker},
                      {"zelksdk://ui?button=close", true, "close", Thread::Worker},
                      {"zelksdk://ui?button=Close", false, "", Thread::None},
                      {"ZELKSDK://ui?button=close", false, "", Thread::None},
                      {"zelksdk://UI?button=close", false, "", Thread::None},
                      {"zelksdk://ui?button=help", false, "", Thread::None},
                  });
    // The message is still answered true, but the worker drops the disabled command, so no call is
    // logged.
    model->close->enabled = false;  // dropped by the worker; the answer was already given
    checkMessages(*fake, log, {{"zelksdk://ui?button=close", true, "", Thread::None}});
    // After release, even a known button answers false.
    model.reset();
    checkMessages(*fake, log, {{"zelksdk://ui?button=phone_auth", false, "", Thread::None}});
}

TEST(AdultAuthView, EachLoadSetsTheDescriptionFromTheModel) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<AdultModel>(log);
    auto view = std::make_shared<ZELKAdultAuthView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    // Each load calls setEnableDeviceManagementDescription with the model's value at that time, so
    // the two loads send true and then false.
    fake->firePageLoad();
    model->description = false;
    fake->firePageLoad();
    EXPECT_EQ(SdkTest::waitForScripts(*fake, "setEnableDeviceManagementDescription", 2),
              (std::vector<std::string>{"setEnableDeviceManagementDescription(true)",
                                        "setEnableDeviceManagementDescription(false)"}));
    EXPECT_EQ(fake->loads()[0].page, ZELKAdultAuthView::kPage);
}

TEST(AdultAuthView, PageFollowsTheLocalisedVariantOfTheUILanguage) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<AdultModel>(log);
    // The language is read when the view is built. Switching back to "en" before show() leaves the
    // "(ko)" variant in place.
    setUILanguage("ko");
    auto view = std::make_shared<ZELKAdultAuthView>(model);
    setUILanguage("en");
    view->show();
    auto fake = SdkTest::fakeOf(view);
    EXPECT_EQ(fake->loads()[0].page, std::string(ZELKAdultAuthView::kPage) + "(ko)");
}

// ---- block user ----

class BlockModel : public IZELKBlockUserModel {
public:
    // Members are built in declaration order (labels, log_, then the commands), which matches this
    // initializer list.
    explicit BlockModel(CallLog& log)
        : log_(log), confirm(SdkTest::loggedCommand(log, "ok")), customer(SdkTest::loggedCommand(log, "customer")) {}
    void onPageLoaded() override { log_.add("loaded"); }
    // The commands are handed out by reference, so the view can use them only while the model that
    // owns them is alive.
    ICommand& getConfirmCommand() override { return *confirm; }
    ICommand& getCustomerCommand() override { return *customer; }
    std::string getTitle() override { return "Blocked"; }
    std::string getMessage() override { return "Line 1\nLine 2"; }
    std::string getConfirmButtonText() override { return confirmLabel; }
    std::string getCustomerButtonText() override { return customerLabel; }
    std::string confirmLabel = "OK", customerLabel = "Help";

private:
    CallLog& log_;

public:
    std::shared_ptr<SdkTest::LoggedCommand> confirm, customer;
};

TEST(BlockUserView, ButtonsRunTheirCommandsAtOnceAndAnswerTrueEvenWhenTheyCannotRun) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<BlockModel>(log);
    auto view = std::make_shared<ZELKBlockUserView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    // Both buttons run their commands at once on the engine thread. Scheme, host and button are
    // case-sensitive, so "zelkSDK" and "OK" are refused.
    checkMessages(*fake, log,
                  {
                      {"zelksdk://ui?button=ok", true, "ok", Thread::Engine},
                      {"zelksdk://ui?button=customer", true, "customer", Thread::Engine},
                      {"zelksdk://ui?button=OK", false, "", Thread::None},
                      {"zelksdk://other?button=ok", false, "", Thread::None},
                      {"zelkSDK://ui?button=ok", false, "", Thread::None},
                  });
    // A disabled command still gets the answer true but runs nothing.
    model->confirm->enabled = false;
    checkMessages(*fake, log, {{"zelksdk://ui?button=ok", true, "", Thread::None}});
    model.reset();
    checkMessages(*fake, log, {{"zelksdk://ui?button=customer", false, "", Thread::None}});
}

TEST(BlockUserView, LabelsChooseThePageCallAndReachItEscaped) {
    const struct {
        const char* confirm;
        const char* customer;
        const char* script;
    } cases[] = {
        {"OK", "Help", "setDoubleButton('OK','Help');"},
        {"", "Help", "setSingleCustomerButton('Help');"},
        {"OK", "", "setSingleConfirmButton('OK');"},
        {"", "", ""},
        {"It's", "O\"K", "setDoubleButton('It\\'s','O\"K');"},
        {"a\\b", "", "setSingleConfirmButton('a\\\\b');"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZELKBlockUserView::buttonScript(c.confirm, c.customer), c.script) << c.confirm << "|" << c.customer;
}

TEST(BlockUserView, EachLoadFillsHeadingMessageButtonsThenTellsTheModel) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<BlockModel>(log);
    // With both labels empty, buttonScript returns an empty script, which is why no "setS" or
    // "setD" script is expected below.
    model->confirmLabel = "";
    model->customerLabel = "";
    auto view = std::make_shared<ZELKBlockUserView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    fake->firePageLoad();
    ASSERT_TRUE(log.waitFor("loaded"));
    // Scripts arrive asynchronously, so the test waits for at least two before indexing them.
    ASSERT_TRUE(SdkTest::eventually([&] { return fake->evaluatedScripts().size() >= 2; }));
    const auto scripts = fake->evaluatedScripts();
    EXPECT_NE(scripts[0].find("div[1]/h1"), std::string::npos);
    EXPECT_NE(scripts[0].find("innerHTML = \"Blocked\""), std::string::npos);
    // The message's "\n" reaches the page as "<br />".
    EXPECT_NE(scripts[1].find("innerHTML = \"Line 1<br />Line 2\""), std::string::npos);
    EXPECT_EQ(SdkTest::scriptsStartingWith(*fake, "setS").size() + SdkTest::scriptsStartingWith(*fake, "setD").size(), 0u);
}

// ---- maintenance ----

class MaintenanceModel : public IZELKMaintenanceModel {
public:
    explicit MaintenanceModel(CallLog& log) : log_(log) {}
    void onPageLoaded() override { log_.add("loaded"); }
    std::string getTitle() override { return "Maintenance"; }
    std::string getMessage() override { return message; }
    std::shared_ptr<Core::ObservableVariable<long long>> getRemainingSeconds() override { return remaining; }
    std::string getStartTime() override { return start; }
    std::string getEndTime() override { return end; }
    std::vector<ZELKMaintenanceButton> getButtons() override { return buttons; }

    // 3725 seconds is 1 hour, 2 minutes and 5 seconds, which gives the "01:02:05" in the initial
    // page.
    std::shared_ptr<Core::ObservableVariable<long long>> remaining =
        std::make_shared<Core::ObservableVariable<long long>>(3725);
    std::string message = "Back soon", start, end;
    std::vector<ZELKMaintenanceButton> buttons;

private:
    CallLog& log_;
};

TEST(MaintenanceView, TemplateValuesFromTimeContentAndButtons) {
    CallLog log;
    MaintenanceModel model(log);
    struct Case {
        const char* name;
        long long seconds;
        std::string start, end, message;
        std::vector<int> kinds;
        std::vector<std::pair<const char*, const char*>> values;
    };
    // Time is shown as hours:minutes:seconds, and hours are not wrapped: 360000 seconds gives
    // "100:00:00". Zero gives an empty time. Start and end go before the message only when both
    // are set, and they are escaped while the message is not. \r\n, \n and \r each become one <br
    // />. Kind 1 is cancel, 2 is confirm and 3 is close, and kind 7 is ignored. The container gets
    // "btn_2" only for cancel plus confirm, and the close label stays empty.
    const Case cases[] = {
        {"countdown", 3725, "", "", "m", {}, {{"time", "01:02:05"}, {"content", "m"}}},
        {"no time left", 0, "", "", "m", {}, {{"time", ""}}},
        {"a hundred hours", 360000, "", "", "m", {}, {{"time", "100:00:00"}}},
        {"period", 1, "09:00", "11:00", "m", {}, {{"content", "09:00 ~ 11:00<br/><br/>m"}}},
        {"start only", 1, "09:00", "", "m", {}, {{"content", "m"}}},
        {"times as text", 1, "<b>9</b>", "11 & 12", "<i>m</i>", {},
         {{"content", "&lt;b&gt;9&lt;/b&gt; ~ 11 &amp; 12<br/><br/><i>m</i>"}}},
        {"line breaks", 1, "", "", "a\r\nb\nc\rd", {}, {{"content", "a<br />b<br />c<br />d"}}},
        {"no buttons", 1, "", "", "m", {},
         {{"button_container_class", "hide"}, {"button_cancel_hide_class", "hide"},
          {"button_confirm_hide_class", "hide"}, {"button_close_hide_class", "hide"}}},
        {"confirm and close", 1, "", "", "m", {2, 3},
         {{"button_container_class", "btn"}, {"button_cancel_hide_class", "hide"},
          {"button_confirm_hide_class", ""}, {"button_close_hide_class", ""}, {"button_confirm", "Label 2"},
          {"button_close", ""}}},
        {"two and an unknown kind", 1, "", "", "m", {1, 2, 7},
         {{"button_container_class", "btn btn_2"}, {"button_cancel", "Label 1"}, {"button_close_hide_class", "hide"}}},
    };
    for (const Case& c : cases) {
        model.remaining->setValue(c.seconds);
        model.start = c.start;
        model.end = c.end;
        model.message = c.message;
        model.buttons.clear();
        // Each button gets a null command and the label "Label <kind>", so the expected labels can
        // be read straight off the kind.
        for (int kind : c.kinds) model.buttons.push_back({nullptr, "Label " + std::to_string(kind), kind});
        Core::ZELKJson values = ZELKMaintenanceView::makeBindObject(model);
        for (const auto& [key, value] : c.values) EXPECT_EQ(values[key].getString(), value) << c.name << " " << key;
        // The title is checked in every case to show it does not depend on any of the switched
        // values.
        EXPECT_EQ(values["title"].getString(), "Maintenance") << c.name;
    }
}

TEST(MaintenanceView, CountdownFollowsTheModelAndHidesAtZero) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<MaintenanceModel>(log);
    auto view = std::make_shared<ZELKMaintenanceView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    ASSERT_EQ(fake->loads().size(), 1u);
    // The starting countdown is already in the page compiled at show(), before any load.
    EXPECT_NE(fake->loads()[0].page.find(">01:02:05</p>"), std::string::npos);
    fake->firePageLoad();
    // The load sends 01:02:05, 59 sends 00:00:59, and 0 hides the element instead of writing
    // "00:00:00".
    model->remaining->setValue(59);
    model->remaining->setValue(0);
    const std::string countdown = "document.evaluate('//*[@id=\"server\"]'";
    const auto scripts = SdkTest::waitForScripts(*fake, countdown, 3);
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_NE(scripts[0].find(".innerHTML = \"01:02:05\""), std::string::npos) << scripts[0];
    EXPECT_NE(scripts[1].find(".innerHTML = \"00:00:59\""), std::string::npos) << scripts[1];
    EXPECT_NE(scripts[2].find(".style.display = \"none\""), std::string::npos) << scripts[2];
    // The model has no buttons, so "ok" is refused.
    EXPECT_FALSE(fake->fireScheme("zelksdk://ui?button=ok"));
    ASSERT_TRUE(log.waitFor("loaded"));

    // A notice after the screen is gone reaches nothing.
    view.reset();
    fake.reset();
    // Once the view and the fake are gone, a change to the observable must not reach them or
    // throw.
    EXPECT_NO_THROW(model->remaining->setValue(30));
}

TEST(MaintenanceView, ButtonsAreBoundByKindAndRunOnTheUIThread) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = std::make_shared<MaintenanceModel>(log);
    auto cancel = SdkTest::loggedCommand(log, "cancel");
    auto close = SdkTest::loggedCommand(log, "close");
    model->buttons = {{cancel, "Cancel", 1}, {close, "", 3}};
    auto view = std::make_shared<ZELKMaintenanceView>(model);
    auto fake = SdkTest::fakeOf(view);
    view->show();
    fake->firePageLoad();
    // Kinds 1 and 3 are bound. No button has kind 2, so an event on that XPath reaches no
    // listener.
    EXPECT_EQ(fake->fireElementEvent(ZELKMaintenanceView::buttonXPath(1)), 1);
    EXPECT_EQ(fake->fireElementEvent(ZELKMaintenanceView::buttonXPath(2)), 0);
    EXPECT_EQ(fake->fireElementEvent(ZELKMaintenanceView::buttonXPath(3)), 1);
    ASSERT_TRUE(log.waitFor("close"));
    // Both commands run on the UI thread, unlike the popup (engine thread) and the adult screen
    // (command worker).
    EXPECT_EQ(log.threadOf("cancel"), getUIManager()->getUIThreadID());
    EXPECT_EQ(log.threadOf("close"), getUIManager()->getUIThreadID());
}

TEST(MaintenanceView, ReleasedModelGivesAnEmptyPage) {
    SdkTest::SourcePages pages;
    // An expired model gives one load of an empty page.
    auto view = std::make_shared<ZELKMaintenanceView>(std::weak_ptr<IZELKMaintenanceModel>());
    auto fake = SdkTest::fakeOf(view);
    view->show();
    fake->firePageLoad();
    ASSERT_EQ(fake->loads().size(), 1u);
    EXPECT_EQ(fake->loads()[0].page, "");
}

TEST(NoticeViewCreators, EachCreatorRegistersItsScreenWhileItsReferenceLives) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto popup = std::make_shared<PopupModel>(log);
    auto adult = std::make_shared<AdultModel>(log);
    auto block = std::make_shared<BlockModel>(log);
    auto maintenance = std::make_shared<MaintenanceModel>(log);
    const std::size_t before = getUIManager()->viewCount();
    {
        // Each creator adds one screen to the UI manager. The count must drop back when the
        // references go out of scope at the end of the block.
        std::vector<std::shared_ptr<ZELKViewRef>> refs = {
            UIFactory::createMessagePopupView(popup), UIFactory::createAdultAuthView(adult),
            UIFactory::createBlockUserView(block), UIFactory::createMaintenanceView(maintenance)};
        for (const auto& ref : refs) ASSERT_TRUE(ref);
        EXPECT_EQ(getUIManager()->viewCount(), before + refs.size());
    }
    EXPECT_EQ(getUIManager()->viewCount(), before);
}

}  // namespace
}  // namespace ZELK::UI
