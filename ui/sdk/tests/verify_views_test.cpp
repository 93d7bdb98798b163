// The real-name and phone-number verification screens on FakeWebView: the
// element states the page receives from the model's variables, the clicks on
// bound controls (the view's step first, then the model's command, and
// nothing once the model is gone), the countdown marks, and page messages,
// which neither screen answers.

#include "ui/sdk/phone_number_verify_view.h"
#include "ui/sdk/real_name_verify_view.h"

#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/screen_harness.h"
#include "ui/ui_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>

namespace ZELK::UI {
namespace {

using Testing::CallLog;
using Testing::ScreenHarness;
using Scripts = std::vector<std::string>;

// ---- expected scripts ----

std::string setProperty(const JavascriptElementDescriptor& element, const std::string& property,
                        const std::string& literalBody) {
    // Builds the exact assignment text the view sends: the element's script, a dot, the property,
    // then the body inside double quotes. The body goes in as given, so callers pass it already
    // escaped the way the page's literal holds it. For example, atId("send_1", "style.color",
    // "#808080") ends in .style.color = "#808080".
    return element.getElementScript() + "." + property + " = \"" + literalBody + "\"";
}
// Names the element by its id, as the view does for plain controls.
std::string atId(const std::string& id, const std::string& property, const std::string& literalBody) {
    return setProperty(JavascriptElementDescriptor(id, JavascriptElementDescriptor::Id), property, literalBody);
}
// Names the element by an XPath, for page parts that have no id.
std::string atXPath(const std::string& xpath, const std::string& property, const std::string& literalBody) {
    return setProperty(make_javascriptXPathElement(xpath), property, literalBody);
}
// Uses a different form from setProperty: no spaces and a trailing semicolon. So disabled("btn_1",
// true) gives document.getElementById("btn_1").disabled=true; and must match the view's text byte
// for byte.
std::string disabled(const std::string& id, bool off) {
    return "document.getElementById(\"" + id + "\").disabled=" + (off ? "true;" : "false;");
}
// The phone page's switches, with their extras.
Scripts phoneSwitch(const std::string& id, bool off) {
    // The disabled script always comes first. send_1 then gets a color, grey when off and blue
    // when on, and btn_confirm_1 gets a class. Any other id gives one script only. The order
    // matters because the tests compare whole vectors.
    Scripts scripts = {disabled(id, off)};
    if (id == "send_1") scripts.push_back(atId(id, "style.color", off ? "#808080" : "#1475db"));
    if (id == "btn_confirm_1") scripts.push_back(atId(id, "className", off ? "btn_confirm" : "btn_confirm btn_on"));
    return scripts;
}
// Concatenates the parts in the order given; every expectation below depends on that order.
Scripts join(std::initializer_list<Scripts> parts) {
    Scripts all;
    for (const Scripts& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The scripts the page received since the last call, without the listener
// installations of bound elements.
template <typename View>
Scripts pageChanges(ScreenHarness<View>& screen) {
    // Takes the harness's new scripts and drops every one that contains "addEventListener(". Each
    // binding installs listeners, and counting them would tie the expectations to how many
    // elements get bound.
    Scripts changes;
    for (std::string& script : screen.newScripts())
        if (script.find("addEventListener(") == std::string::npos) changes.push_back(std::move(script));
    return changes;
}

// Waits until the UI thread (where clicks land) has run what it was given.
void drainUIThread() {
    // Posts a marker task and waits up to ten seconds for it to run. The promise sits in a
    // shared_ptr so the posted lambda keeps it alive even if the wait gives up first. The ASSERTs
    // return only from this helper, not from the calling test.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    ASSERT_TRUE(getUIManager()->post([done] { done->set_value(); }));
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Expects exactly one listener on the element to fire, waits for the UI thread, then returns what
// the page received. Returning no scripts therefore also means the listener was still there.
template <typename View>
Scripts click(ScreenHarness<View>& screen, const std::string& element) {
    EXPECT_EQ(screen.fake->fireElementEvent(element), 1) << element;
    drainUIThread();
    return pageChanges(screen);
}

// SetUp makes the harness load the source pages. TearDown resets the HTML resource path so later
// tests do not inherit it.
class VerifyViewsTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenHarness<ZELKWebViewUI>::useSourcePages(); }
    void TearDown() override { FakeUILibrary::resetHtmlResourcePath(); }
};

// Page messages go on to the page: nothing of them reaches the model.
const std::vector<std::string> kMessages = {
    "zelksdk://ui?button=btn_1",    "zelksdk://ui?button=send_1", "ZELKSDK://UI?button=next",
    "zelksdk://ui?button=close",    "https://example.test/",      "zelkpromotion://retry",
    "zelksdk://ui?button=%ZZ&x=%",  "",
};

// ---- real-name verification ----

class RealNameModel : public ZELKRealNameVerifyModel {
public:
    // allowNext is atomic because the UI thread reads it when a click lands, while the test thread
    // writes it.
    bool canExecuteNextButton() override { return allowNext; }
    void onNextButton() override { log.add("next"); }

    // Records each command the view runs, in order.
    CallLog log;
    std::atomic<bool> allowNext{true};
};

using RealNameScreen = ScreenHarness<ZELKRealNameVerifyView>;

// The view gets only a weak_ptr, so the tests can destroy the model and check that the view then
// does nothing.
std::shared_ptr<ZELKRealNameVerifyView> realNameView(const std::shared_ptr<RealNameModel>& model) {
    return std::make_shared<ZELKRealNameVerifyView>(std::weak_ptr<IZELKRealNameVerifyModel>(model));
}

// Lists the confirm button's class first and its disabled flag second, the order in which the view
// sends them. The flag is the opposite of on.
Scripts confirmButton(bool on) {
    return {atXPath(ZELKRealNameVerifyView::kConfirmXPath, "className", on ? "ZELKbtn btn_on" : "ZELKbtn"),
            disabled("btn_1", !on)};
}

// A name passes when it is non-empty and has no blank. An ID number passes only at exactly 18
// bytes with no blank. Bytes are counted, not characters: two CJK characters are 6 bytes and pass
// as a name, while six of them are 18 bytes and pass as an ID.
TEST(RealNameVerifyChecks, NameNeedsTextWithoutBlankAndIdNeedsEighteenBytesWithoutBlank) {
    const struct {
        const char* text;
        bool name;
        bool idNumber;
    } cases[] = {
        {"", false, false},
        {"LiLei", true, false},
        {"Li Lei", false, false},
        {" ", false, false},
        {"\xe6\x9d\x8e\xe9\x9b\xb7", true, false},  // two CJK characters, six bytes
        {"11010519491231002X", true, true},
        {"1101051949123100", true, false},     // 16
        {"11010519491231002", true, false},    // 17
        {"11010519491231002XY", true, false},  // 19
        {"110105194912 1002X", false, false},  // 18 with a blank
        {"abcdefghijklmnopqr", true, true},    // any 18 bytes
        {"\xe6\x9d\x8e\xe9\x9b\xb7\xe6\x9d\x8e\xe9\x9b\xb7\xe6\x9d\x8e\xe9\x9b\xb7", true, true},  // 6 characters, 18 bytes
    };
    // Both checks run on every text, so each row fixes both results.
    for (const auto& c : cases) {
        EXPECT_EQ(ZELKRealNameVerifyView::checkName(c.text), c.name) << '"' << c.text << '"';
        EXPECT_EQ(ZELKRealNameVerifyView::checkIDNumber(c.text), c.idNumber) << '"' << c.text << '"';
    }
}

// The confirm button is on only while the name and ID both pass and the box has been clicked an
// odd number of times. Traced through the steps: with both valid, the first click turns it on, the
// second off, the third on. The ID then changes to 17 bytes and the button goes off even though
// the box still counts as ticked. Setting the same valid ID twice sends the scripts both times.
TEST_F(VerifyViewsTest, RealNameConfirmFollowsBothChecksAndTheClicksOnTheBox) {
    auto model = std::make_shared<RealNameModel>();
    RealNameScreen screen(realNameView(model));
    screen.fake->firePageLoad();
    EXPECT_EQ(pageChanges(screen), Scripts{disabled("btn_1", true)});

    // Each step sets a bound input (the text also goes into the page's
    // element) or clicks the box (input null).
    const struct {
        const char* input;
        const char* text;
        bool on;
    } steps[] = {
        {"name", "Li Lei", false},
        {"name", "LiLei", false},
        {"IDNumber", "11010519491231002X", false},
        {nullptr, "box ticked", true},
        {nullptr, "box ticked again", false},
        {nullptr, "box ticked a third time", true},
        {"IDNumber", "11010519491231002", false},
        {"IDNumber", "11010519491231002XY", false},
        {"IDNumber", "110105194912 1002X", false},
        {"IDNumber", "11010519491231002X", true},
        {"IDNumber", "11010519491231002X", true},  // the same text again
        {"name", "", false},
    };
    for (const auto& s : steps) {
        Scripts expected = confirmButton(s.on);
        // Box clicks run on the UI thread, so the test waits for it. Setting a variable shows its
        // scripts at once, with no wait.
        if (!s.input) {
            screen.fake->fireElementEvent("ZELKcheck_1");
            drainUIThread();
        } else {
            (std::string(s.input) == "name" ? model->getName() : model->getIDNumber())->setValue(s.text);
            // The value written into the input comes before the confirm scripts.
            expected.insert(expected.begin(), atId(s.input, "value", s.text));
        }
        EXPECT_EQ(pageChanges(screen), expected) << s.text;
    }
}

// When the command can run, a click first disables the name, ID, box and button, then calls
// onNextButton. When it cannot, the page gets nothing and the model is not called, so the lock
// happens only together with the command.
TEST_F(VerifyViewsTest, RealNameConfirmLocksTheInputsThenRunsTheCommandOnlyWhileItCanRun) {
    auto model = std::make_shared<RealNameModel>();
    RealNameScreen screen(realNameView(model));
    screen.fake->firePageLoad();
    pageChanges(screen);
    const Scripts locked = {disabled("name", true), disabled("IDNumber", true), disabled("ZELKcheck_1", true),
                            disabled("btn_1", true)};

    EXPECT_EQ(click(screen, "btn_1"), locked);
    EXPECT_EQ(model->log.calls(), Scripts{"next"});
    model->log.clear();

    // Only this flag changes. Both inputs still pass and the button is still bound.
    model->allowNext = false;
    EXPECT_EQ(click(screen, "btn_1"), Scripts{});
    EXPECT_EQ(model->log.calls(), Scripts{});

    // The page still holds its listener; the model and its command are gone.
    model->allowNext = true;
    // The weak_ptr proves this test held the last reference, so reset really destroys the model
    // before the click.
    std::weak_ptr<RealNameModel> watched = model;
    model.reset();
    ASSERT_TRUE(watched.expired());
    EXPECT_EQ(click(screen, "btn_1"), Scripts{});
}

// The error class goes on the row and the text goes into its element, escaped: a quote becomes \",
// a newline becomes <br />, </script> becomes <\/script> and a backslash is doubled. An apostrophe
// stays as it is. All four controls are then enabled again.
TEST_F(VerifyViewsTest, RealNameErrorMarksTheRowShowsTheTextEscapedAndFreesTheInputs) {
    auto model = std::make_shared<RealNameModel>();
    RealNameScreen screen(realNameView(model));
    screen.fake->firePageLoad();
    pageChanges(screen);
    const Scripts freed = {disabled("name", false), disabled("IDNumber", false), disabled("ZELKcheck_1", false),
                           disabled("btn_1", false)};
    const struct {
        const char* text;
        const char* literal;  // as the page's literal holds it
    } cases[] = {
        {"ID number not found", "ID number not found"},
        {"It's \"wrong\"\nagain</script>\\", "It's \\\"wrong\\\"<br />again<\\/script>\\\\"},
        {"", ""},  // still marks the row
    };
    // Each error sends the row mark and the text, then frees the inputs; an empty text does the
    // same.
    for (const auto& c : cases) {
        model->getErrorMessage()->setValue(c.text);
        EXPECT_EQ(pageChanges(screen),
                  join({{atXPath(ZELKRealNameVerifyView::kErrorRowXPath, "className", "row error"),
                         atXPath(ZELKRealNameVerifyView::kErrorTextXPath, "innerHTML", c.literal)},
                        freed}))
            << c.text;
    }
}

// fireScheme returns false for every message: the view's own scheme in lower and upper case, other
// schemes, broken percent escapes and the empty string. None of them reaches the model.
TEST_F(VerifyViewsTest, RealNameLeavesPageMessagesAloneAndBindsNothingWithoutAModel) {
    auto model = std::make_shared<RealNameModel>();
    RealNameScreen screen(realNameView(model));
    screen.fake->firePageLoad();
    for (const std::string& url : kMessages) EXPECT_FALSE(screen.fake->fireScheme(url)) << url;
    EXPECT_EQ(model->log.calls(), Scripts{});

    // The name variable is kept alive on its own so it can still be set after its model is gone.
    auto gone = std::make_shared<RealNameModel>();
    RealNameScreen unbound(realNameView(gone));
    auto name = gone->getName();
    gone.reset();
    // The model is destroyed before the load, so the load binds nothing. Setting the name sends no
    // scripts, and no listener exists on btn_1 to fire.
    unbound.fake->firePageLoad();
    for (const std::string& url : kMessages) EXPECT_FALSE(unbound.fake->fireScheme(url)) << url;
    name->setValue("LiLei");
    EXPECT_EQ(pageChanges(unbound), Scripts{});
    EXPECT_EQ(unbound.fake->fireElementEvent("btn_1"), 0);
}

// The first page ends with the name and ID valid and the box ticked, so the confirm button is on.
// The reload then sends only the button's off state.
TEST_F(VerifyViewsTest, RealNameSecondLoadReplacesTheSubscriptionsAndKeepsTheFlags) {
    auto model = std::make_shared<RealNameModel>();
    RealNameScreen screen(realNameView(model));
    screen.fake->firePageLoad();
    model->getName()->setValue("LiLei");
    model->getIDNumber()->setValue("11010519491231002X");
    screen.fake->fireElementEvent("ZELKcheck_1");
    drainUIThread();
    pageChanges(screen);

    screen.view->loadLocalHTML(ZELKRealNameVerifyView::kPage);
    screen.fake->firePageLoad();
    EXPECT_EQ(pageChanges(screen), Scripts{disabled("btn_1", true)});
    // One reaction per change, and the flags of the first page still count.
    model->getName()->setValue("Han");
    const Scripts after = pageChanges(screen);
    // Exactly one "on" class script after the name changes shows there is one subscription, not
    // one per load. The last two scripts show that the kept flags still turn the button on.
    EXPECT_EQ(std::count(after.begin(), after.end(), confirmButton(true)[0]), 1);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(Scripts(after.end() - 2, after.end()), confirmButton(true));
    model->getErrorMessage()->setValue("Try again");
    // Six scripts are one error reaction: the row mark, the text and the four enabled flags.
    EXPECT_EQ(pageChanges(screen).size(), 6u) << "the error was shown more than once";
    // The box of the new page flips the kept flag once per click.
    EXPECT_EQ(click(screen, "ZELKcheck_1"), confirmButton(false));
}

// ---- phone-number verification ----

class PhoneModel : public ZELKPhoneNumberVerifyModel {
public:
    // The allow flag gates all four command checks at once. The three texts are what the view puts
    // on the page when it asks the model for them.
    void onPageLoaded() override { log.add("loaded"); }
    std::string getVerifiedNoticeText() override { return verifiedText; }
    std::string getSendButtonText() override { return sendText; }
    std::string getTimeoutNoticeText() override { return timeoutText; }
    bool canExecuteSendAuthCodeButton() override { return allow; }
    bool canCheckAuthCodeButton() override { return allow; }
    bool canExecuteFinishConfirmButton() override { return allow; }
    bool canExecuteNextButton() override { return allow; }
    void onSendAuthCodeButton() override { log.add("send"); }
    void onCheckAuthCodeButton() override { log.add("check"); }
    void onFinishConfirmButton() override { log.add("finish"); }
    void onNextButton() override { log.add("next"); }

    CallLog log;
    std::atomic<bool> allow{true};
    // Plain defaults; the tests put quotes and markup in them to check the escaping.
    std::string verifiedText = "Verified";
    std::string sendText = "Send again";
    std::string timeoutText = "Time is up";
};

using PhoneView = ZELKPhoneNumberVerifyView;
using PhoneScreen = ScreenHarness<PhoneView>;

// As with the real-name screen, the view holds the model only weakly.
std::shared_ptr<PhoneView> phoneView(const std::shared_ptr<PhoneModel>& model) {
    return std::make_shared<PhoneView>(std::weak_ptr<IZELKPhoneNumberVerifyModel>(model));
}

// One script on the countdown notice element.
Scripts notice(const std::string& property, const std::string& literal) {
    return {atXPath(PhoneView::kNoticeXPath, property, literal)};
}
// Sets the caption inside the send button, which is reached by XPath.
Scripts sendCaption(const std::string& literal) { return {atXPath(PhoneView::kSendCaptionXPath, "innerHTML", literal)}; }
// Sends the class first and the flag second, the reverse of phoneSwitch's order for its extras.
Scripts finishButton(bool on) {
    return {atId("btn_confirm_2", "className", on ? "ZELKbtn btn_on" : "ZELKbtn"), disabled("btn_confirm_2", !on)};
}

// Each test starts on a loaded page with the binding scripts and the "loaded" call already
// discarded. model is built by its member initializer, before SetUp runs.
class PhoneVerifyTest : public VerifyViewsTest {
protected:
    void SetUp() override {
        VerifyViewsTest::SetUp();
        screen = std::make_unique<PhoneScreen>(phoneView(model));
        screen->fake->firePageLoad();
        pageChanges(*screen);
        model->log.clear();
    }
    void TearDown() override {
        // The screen and its view go before the base TearDown resets the resource path.
        screen.reset();
        VerifyViewsTest::TearDown();
    }
    Scripts changes() { return pageChanges(*screen); }

    std::shared_ptr<PhoneModel> model = std::make_shared<PhoneModel>();
    std::unique_ptr<PhoneScreen> screen;
};

// On the first load the number and code checks each run once on empty text, which turns send and
// check off. Then the notice is hidden and emptied and every control is switched off. onPageLoaded
// is called once.
TEST_F(VerifyViewsTest, PhoneBindingSetsEveryControlOffAndTellsTheModelOfEachLoad) {
    auto model = std::make_shared<PhoneModel>();
    PhoneScreen screen(phoneView(model));
    screen.fake->firePageLoad();
    EXPECT_EQ(pageChanges(screen),
              join({phoneSwitch("send_1", true),         // number "" run once
                    phoneSwitch("btn_confirm_1", true),  // code "" run once
                    notice("style.visibility", "hidden"), notice("innerHTML", ""),
                    phoneSwitch("send_1", true), phoneSwitch("authCode_1", true), phoneSwitch("btn_confirm_1", true),
                    phoneSwitch("btn_confirm_2", true)}));
    EXPECT_EQ(model->log.calls(), Scripts{"loaded"});

    // A second load binds again: one reaction per change, not two.
    model->getAuthCodeErrorMessage()->setValue("Wrong code");
    model->getNoticeVisible()->setValue(true);
    // After the reload the page gets the current code error and the visible notice, with send and
    // check off. It then gets them again with the full set of switches off. A later change still
    // produces one reaction.
    screen.view->loadLocalHTML(PhoneView::kPage);
    screen.fake->firePageLoad();
    EXPECT_EQ(pageChanges(screen),
              join({Scripts{atXPath(PhoneView::kCodeRowXPath, "className", "row error"),
                            atXPath(PhoneView::kCodeRowTextXPath, "innerHTML", "Wrong code")},
                    notice("style.visibility", "visible"),
                    phoneSwitch("send_1", true), phoneSwitch("btn_confirm_1", true),
                    Scripts{atXPath(PhoneView::kCodeRowXPath, "className", "row error"),
                            atXPath(PhoneView::kCodeRowTextXPath, "innerHTML", "Wrong code")},
                    notice("style.visibility", "visible"),
                    phoneSwitch("send_1", true), phoneSwitch("authCode_1", true), phoneSwitch("btn_confirm_1", true),
                    phoneSwitch("btn_confirm_2", true)}));
    // 149 seconds gives 2 minutes and 29 seconds, each shown with two digits.
    model->getRemainSeconds()->setValue(149);
    EXPECT_EQ(pageChanges(screen), notice("innerHTML", "02:29"));
    EXPECT_EQ(model->log.calls(), (Scripts{"loaded", "loaded"}));
}

// Send turns on only at exactly 11 bytes of phone number, and check only at exactly 6 bytes of
// code. Unlike the real-name checks, blanks and any other bytes count. Quotes in the value are
// escaped while < stays as it is.
TEST_F(PhoneVerifyTest, SendFollowsElevenBytesAndCheckFollowsSixBytes) {
    // The text also goes into the bound element.
    const struct {
        const char* input;
        const char* value;
        const char* literal;
        Scripts expected;
    } cases[] = {
        {"phoneNumber_1", "1380013800", "1380013800", phoneSwitch("send_1", true)},
        {"phoneNumber_1", "138001380001", "138001380001", phoneSwitch("send_1", true)},
        {"phoneNumber_1", "13800138000", "13800138000", phoneSwitch("send_1", false)},
        {"phoneNumber_1", "ab cd\"efg<h", "ab cd\\\"efg<h", phoneSwitch("send_1", false)},  // any 11 bytes
        {"authCode_1", "12345", "12345", phoneSwitch("btn_confirm_1", true)},
        {"authCode_1", "1234567", "1234567", phoneSwitch("btn_confirm_1", true)},
        {"authCode_1", "123456", "123456", phoneSwitch("btn_confirm_1", false)},
    };
    // Picks the variable from the input's name; the expected value script always comes first.
    for (const auto& c : cases) {
        (std::string(c.input) == "authCode_1" ? model->getAuthCode() : model->getPhoneNumber())->setValue(c.value);
        EXPECT_EQ(changes(), join({{atId(c.input, "value", c.literal)}, c.expected})) << c.value;
    }
}

// The time shows as minutes:seconds, and minutes are not capped: 6000 seconds gives 100:00. At
// exactly 150 the view also puts the escaped send caption back and turns the number and send on.
// At 0 it shows 00:00, then the timeout text, and turns check and the code input off. A negative
// value sends nothing.
TEST_F(PhoneVerifyTest, CountdownShowsMinutesAndSecondsAndActsAtItsTwoMarks) {
    model->sendText = "Send \"again\"";
    const struct {
        int seconds;
        Scripts expected;
    } cases[] = {
        {151, notice("innerHTML", "02:31")},
        {150, join({notice("innerHTML", "02:30"), sendCaption("Send \\\"again\\\""), phoneSwitch("phoneNumber_1", false),
                    phoneSwitch("send_1", false)})},
        {149, notice("innerHTML", "02:29")},
        {1, notice("innerHTML", "00:01")},
        {0, join({notice("innerHTML", "00:00"), notice("innerHTML", "Time is up"), phoneSwitch("btn_confirm_1", true),
                  phoneSwitch("authCode_1", true)})},
        {6000, notice("innerHTML", "100:00")},
        {-1, {}},
    };
    for (const auto& c : cases) {
        model->getRemainSeconds()->setValue(c.seconds);
        EXPECT_EQ(changes(), c.expected) << c.seconds;
    }

    // Without the model the time still shows; the marks do nothing.
    auto seconds = model->getRemainSeconds();
    // Without the model only the time is shown; the caption and timeout text came from the model,
    // so the marks add nothing.
    model.reset();
    for (int mark : {150, 0}) {
        seconds->setValue(mark);
        EXPECT_EQ(changes(), notice("innerHTML", mark ? "02:30" : "00:00")) << mark;
    }
}

// Each step changes one variable or clicks the box and compares what the page got. An accepted
// code shows the verified text escaped, marks the countdown complete, turns number and send on and
// sets the caption. The finish button stays off until the box is clicked an odd number of times.
// Emptying an error message sends nothing. A finish without success only resets the loading class;
// a success also opens the result popup.
TEST_F(PhoneVerifyTest, ModelStatesMoveThePageOn) {
    model->verifiedText = "Code \"accepted\"\n</script>";
    const struct {
        const char* step;
        std::function<void()> act;
        Scripts expected;
    } steps[] = {
        {"code sent", [&] { model->getAuthCodeSent()->setValue(true); },
         join({{atId("authCode_1", "value", "")}, phoneSwitch("authCode_1", false)})},
        {"code not sent", [&] { model->getAuthCodeSent()->setValue(false); },
         join({sendCaption("Send again"), phoneSwitch("phoneNumber_1", false), phoneSwitch("send_1", false),
               phoneSwitch("authCode_1", true)})},
        {"code rejected", [&] { model->getAuthCodeVerified()->setValue(false); },
         join({phoneSwitch("authCode_1", false), phoneSwitch("btn_confirm_1", false)})},
        {"code accepted, box not ticked", [&] { model->getAuthCodeVerified()->setValue(true); },
         join({notice("innerHTML", "Code \\\"accepted\\\"<br /><\\/script>"), notice("className", "cntdown complete"),
               phoneSwitch("phoneNumber_1", false), phoneSwitch("send_1", false), sendCaption("Send again"),
               finishButton(false)})},
        {"box ticked", [&] { screen->fake->fireElementEvent("ZELKcheck_2"); }, finishButton(true)},
        {"box ticked again", [&] { screen->fake->fireElementEvent("ZELKcheck_2"); }, finishButton(false)},
        {"box ticked a third time", [&] { screen->fake->fireElementEvent("ZELKcheck_2"); }, finishButton(true)},
        {"notice shown", [&] { model->getNoticeVisible()->setValue(true); }, notice("style.visibility", "visible")},
        {"notice hidden", [&] { model->getNoticeVisible()->setValue(false); },
         join({notice("style.visibility", "hidden"), notice("innerHTML", "")})},
        {"number error", [&] { model->getPhoneNumberErrorMessage()->setValue("Bad \"number\""); },
         {atXPath(PhoneView::kPhoneRowXPath, "className", "row error"),
          atXPath(PhoneView::kPhoneRowTextXPath, "innerHTML", "Bad \\\"number\\\"")}},
        {"number error emptied", [&] { model->getPhoneNumberErrorMessage()->setValue(""); }, {}},
        {"code error emptied", [&] { model->getAuthCodeErrorMessage()->setValue(""); }, {}},
        {"finished without success", [&] { model->getVerifyFinished()->setValue(false); },
         {atXPath(PhoneView::kLoadingXPath, "className", "loading")}},
        {"finished", [&] { model->getVerifyFinished()->setValue(true); },
         {atXPath(PhoneView::kLoadingXPath, "className", "loading"),
          atXPath(PhoneView::kResultXPath, "className", "pop_wrap open")}},
    };
    for (const auto& s : steps) {
        s.act();
        // The box steps run on the UI thread; the wait makes every step's scripts arrive before
        // they are compared.
        drainUIThread();
        EXPECT_EQ(changes(), s.expected) << s.step;
    }
    // None of these states or box clicks calls a command.
    EXPECT_EQ(model->log.calls(), Scripts{});
}

TEST_F(PhoneVerifyTest, ButtonsRunTheViewsStepThenTheModelsCommand) {
    // Starts from an accepted code and a ticked box, so the finish button is on before the clicks.
    model->getAuthCodeVerified()->setValue(true);
    screen->fake->fireElementEvent("ZELKcheck_2");
    drainUIThread();
    changes();
    // The send click switches the number, send and check off, empties the notice and resets its
    // class. It clears both error rows and switches finish off.
    const Scripts sendReset =
        join({phoneSwitch("phoneNumber_1", true), phoneSwitch("send_1", true), phoneSwitch("btn_confirm_1", true),
              notice("innerHTML", ""), notice("className", "cntdown"),
              {atXPath(PhoneView::kPhoneRowXPath, "className", "row"), atXPath(PhoneView::kPhoneRowTextXPath, "innerHTML", ""),
               atXPath(PhoneView::kCodeRowXPath, "className", "row"), atXPath(PhoneView::kCodeRowTextXPath, "innerHTML", "")},
              finishButton(false)});
    const struct {
        const char* element;
        Scripts expected;
        const char* call;
    } cases[] = {
        {"send_1", sendReset, "send"},
        {"btn_confirm_1",
         join({phoneSwitch("authCode_1", true), phoneSwitch("btn_confirm_1", true),
               {atXPath(PhoneView::kCodeRowXPath, "className", "row")}}),
         "check"},
        {"btn_confirm_2", {atXPath(PhoneView::kLoadingXPath, "className", "loading open")}, "finish"},
        {PhoneView::kResultButtonXPath, {}, "next"},
    };
    // Every click sends the view's scripts first and then runs exactly one command.
    for (const auto& c : cases) {
        model->log.clear();
        EXPECT_EQ(click(*screen, c.element), c.expected) << c.element;
        EXPECT_EQ(model->log.calls(), Scripts{c.call}) << c.element;
    }
    // The send click forgot the accepted code: ticking now switches the
    // final button off (the box counts as ticked twice).
    screen->fake->fireElementEvent("ZELKcheck_2");
    drainUIThread();
    EXPECT_EQ(changes(), finishButton(false));

    // With every check false, a click sends no scripts and calls nothing: the view's own step is
    // skipped too.
    model->allow = false;
    model->log.clear();
    for (const auto& c : cases) EXPECT_EQ(click(*screen, c.element), Scripts{}) << c.element;
    EXPECT_EQ(model->log.calls(), Scripts{});

    model->allow = true;
    // The listeners stay in place, since click still expects one to fire, but with the model gone
    // they do nothing.
    model.reset();
    for (const auto& c : cases) EXPECT_EQ(click(*screen, c.element), Scripts{}) << c.element;
}

// Messages are left to the page exactly as on the real-name screen.
TEST_F(PhoneVerifyTest, LeavesPageMessagesAloneAndWithoutAModelBindsNothing) {
    for (const std::string& url : kMessages) EXPECT_FALSE(screen->fake->fireScheme(url)) << url;
    EXPECT_EQ(model->log.calls(), Scripts{});

    auto gone = std::make_shared<PhoneModel>();
    PhoneScreen unbound(phoneView(gone));
    auto seconds = gone->getRemainSeconds();
    gone.reset();
    // The load comes after the model is destroyed, so nothing is bound. Unlike the countdown test,
    // where the model went after binding, even the time is not shown at the 150 mark.
    unbound.fake->firePageLoad();
    seconds->setValue(150);
    EXPECT_EQ(pageChanges(unbound), Scripts{});
    for (const std::string& url : kMessages) EXPECT_FALSE(unbound.fake->fireScheme(url)) << url;
}

}  // namespace
}  // namespace ZELK::UI
