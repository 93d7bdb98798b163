// The device list on FakeWebView: the list script (in the program's zone,
// UTC+9: see test_zone.cpp), the flag the
// model raises to have the list sent again, the error pop-ups, and the answer
// and model call of each page message.

#include "ui/sdk/device_list_view.h"

#include "ui/sdk/tests/call_log.h"
#include "ui/sdk/tests/fake_device_models.h"
#include "ui/sdk/tests/screen_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace ZELK::UI {
namespace {

using Testing::CallLog;
using Testing::RecordingCommand;
using Testing::ScreenHarness;
using Testing::DeviceListModel;

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScreenHarness<ZELKWebViewUI>::useSourcePages();
        model = std::make_shared<DeviceListModel>();
    }
    void TearDown() override { FakeUILibrary::resetHtmlResourcePath(); }

    std::shared_ptr<DeviceListModel> model;
};

// Shows the list script first and the count script second, with quotes and "</" escaped in names,
// and reg_date given as the local day.
TEST_F(DeviceListTest, LoadSendsTheListInLocalDaysEscapedThenTheCount) {
    // The first time is one second before a UTC midnight. At UTC+9 that is 08:59:59 on the next
    // day, so reg_date shows the following day. Epoch 0 is 09:00 local, which is still the epoch
    // day.
    model->devices = {
        {"Desk \"PC\"", std::chrono::system_clock::from_time_t(1709337599), true},  // 2024-03-01 23:59:59 UTC
        {"Laptop</script>", std::chrono::system_clock::from_time_t(0), false},
    };
    ScreenHarness<ZELKDeviceManagementServiceDeviceListView> screen(
        std::make_shared<ZELKDeviceManagementServiceDeviceListView>(model));
    EXPECT_EQ(screen.fake->loads()[0].page, "device_management/html/device_info");
    screen.fake->firePageLoad();
    // Quotes inside a name become \" and "</" becomes "<\/", so a device name cannot end the
    // page's script block; the boolean goes out bare.
    EXPECT_EQ(screen.newScripts(),
              (std::vector<std::string>{
                  R"(setDeviceList([{name:"Desk \"PC\"",reg_date:"2024-03-02",is_current_device:true},)"
                  R"({name:"Laptop<\/script>",reg_date:"1970-01-01",is_current_device:false}]);)",
                  "setMaxDeviceCount(5);",
              }));
    // The load lowers the update flag as well as sending the list, so a notice raised before the
    // load does not resend it afterwards.
    EXPECT_FALSE(model->updated->getValue()) << "the load clears the flag";
    EXPECT_EQ(model->log.calls(), std::vector<std::string>{"onPageLoaded"});

    // Clearing the devices shows that an empty model still sends both scripts, with the list as
    // [].
    model->devices.clear();
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(), (std::vector<std::string>{"setDeviceList([]);", "setMaxDeviceCount(5);"}));
}

// Raising the flag resends the list without a page load; lowering it sends nothing.
TEST_F(DeviceListTest, RaisedFlagSendsTheListAgainAndIsCleared) {
    ScreenHarness<ZELKDeviceManagementServiceDeviceListView> screen(
        std::make_shared<ZELKDeviceManagementServiceDeviceListView>(model));
    screen.fake->firePageLoad();
    // Drains the load's scripts so the next check sees only what the raised flag sends.
    screen.newScripts();
    model->devices = {{"Tablet", std::chrono::system_clock::from_time_t(86400), false}};
    // A raised flag sends hideAllPopup first, then the list, and no count script. 86400 seconds is
    // one day past the epoch, so the local day shown is the day after it.
    model->updated->setValue(true);
    EXPECT_EQ(screen.newScripts(),
              (std::vector<std::string>{"hideAllPopup();",
                                        R"(setDeviceList([{name:"Tablet",reg_date:"1970-01-02",is_current_device:false}]);)"}));
    // The view lowers the flag itself after sending, so each raise gives exactly one resend.
    EXPECT_FALSE(model->updated->getValue());
    // Only a true value triggers a resend; setting false is a notice too, but it sends nothing.
    model->updated->setValue(false);
    EXPECT_TRUE(screen.newScripts().empty());
}

// A model whose update flag is null must still get its list and count and its onPageLoaded call.
TEST_F(DeviceListTest, AModelWithoutTheUpdateFlagStillGetsItsList) {
    model->updated = nullptr;
    ScreenHarness<ZELKDeviceManagementServiceDeviceListView> screen(
        std::make_shared<ZELKDeviceManagementServiceDeviceListView>(model));
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(), (std::vector<std::string>{"setDeviceList([]);", "setMaxDeviceCount(5);"}));
    EXPECT_EQ(model->log.calls(), std::vector<std::string>{"onPageLoaded"});
}

TEST_F(DeviceListTest, ErrorTextsOpenTheirPopupsButNotWhenSetDuringTheLoadNotice) {
    // The fake model sets its error texts from inside onPageLoaded. The loop checks that none of
    // those texts, which contain "set while loading", reached the page as pop-ups.
    model->errorDuringLoad = true;
    ScreenHarness<ZELKDeviceManagementServiceDeviceListView> screen(
        std::make_shared<ZELKDeviceManagementServiceDeviceListView>(model));
    screen.fake->firePageLoad();
    for (const std::string& script : screen.newScripts())
        EXPECT_EQ(script.find("set while loading"), std::string::npos) << script;

    // Each error text sends hideAllPopup followed by its own pop-up script with the text escaped.
    // Here the quotes become \" and the newline becomes \n.
    model->nameError->setValue("name \"taken\"");
    model->removeError->setValue("cannot\nremove");
    model->error->setValue("down");
    EXPECT_EQ(screen.newScripts(), (std::vector<std::string>{
                                       "hideAllPopup();",
                                       R"(setEnableDeviceNameChangeErrorPopup(true,"name \"taken\"");)",
                                       "hideAllPopup();",
                                       R"(setEnableDeviceRemoveErrorPopup(true,"cannot\nremove");)",
                                       "hideAllPopup();",
                                       R"(setErrorMessagePopup(true,"down");)",
                                   }));

    // A second load replaces the subscriptions: one notice gives one pop-up.
    screen.fake->firePageLoad();
    // Drains the reload's scripts so only the next notice's output is compared.
    screen.newScripts();
    model->error->setValue("again");
    // Two pairs here would mean the first load's subscription still fires alongside the new one.
    EXPECT_EQ(screen.newScripts(),
              (std::vector<std::string>{"hideAllPopup();", R"(setErrorMessagePopup(true,"again");)"}));
}

// Checks each page message's boolean answer, the model calls it makes, and the thread those calls
// run on.
TEST_F(DeviceListTest, PageMessagesAnswerAndCallTheModelOnTheEngineThread) {
    ScreenHarness<ZELKDeviceManagementServiceDeviceListView> screen(
        std::make_shared<ZELKDeviceManagementServiceDeviceListView>(model));
    // One message, whether the model's commands refuse to run, the answer expected from the view
    // and the model calls it must log.
    struct Case {
        std::string url;
        bool refuse;  // the commands' canExcute answer false
        bool answer;
        std::vector<std::string> calls;
    };
    // Scheme, host and button value match in any letter case. Refused withdraw and
    // change_certification answer false, but a refused close still answers true and runs nothing.
    // A missing or non-numeric index gives 0, negatives pass through, and too large a value is
    // clamped to 2147483647. Names are percent-decoded, while a cut-short escape ("%4", a trailing
    // "%") stays as written. An unknown button, host or scheme answers false.
    const std::vector<Case> cases = {
        {"zelksdk://ui?button=service_withdraw", false, true, {"withdraw"}},
        {"zelksdk://ui?button=service_withdraw", true, false, {}},
        {"ZELKSDK://UI?button=Change_Certification", false, true, {"changeCertification"}},
        {"zelksdk://ui?button=change_certification", true, false, {}},
        {"zelksdk://ui?button=close", false, true, {"close"}},
        {"zelksdk://ui?button=close", true, true, {}},
        {"zelksdk://ui?button=delete_device&index=2", false, true, {"onDeleteDevice(2)"}},
        {"zelksdk://ui?button=delete_device", false, true, {"onDeleteDevice(0)"}},
        {"zelksdk://ui?button=delete_device&index=x7", false, true, {"onDeleteDevice(0)"}},
        {"zelksdk://ui?button=delete_device&index=-3", false, true, {"onDeleteDevice(-3)"}},
        {"zelksdk://ui?button=delete_device&index=99999999999999", false, true, {"onDeleteDevice(2147483647)"}},
        {"zelksdk://ui?button=change_device_name&index=1&name=My%20%22PC%22", false, true,
         {"onChangeDeviceName(1,My \"PC\")"}},
        {"zelksdk://ui?button=change_device_name&index=1&name=%4", false, true, {"onChangeDeviceName(1,%4)"}},
        {"zelksdk://ui?button=change_device_name&index=1&name=ab%", false, true, {"onChangeDeviceName(1,ab%)"}},
        {"zelksdk://ui?button=rename", false, false, {}},
        {"zelksdk://host?button=close", false, false, {}},
        {"file:///x?button=close", false, false, {}},
    };
    for (const Case& c : cases) {
        model->log.clear();
        // All three commands get the same refusal, so every case starts from a known state
        // whatever the previous case set.
        model->withdraw.allowed = model->changeCertification.allowed = model->close.allowed = !c.refuse;
        EXPECT_EQ(screen.fake->fireScheme(c.url), c.answer) << c.url;
        EXPECT_EQ(model->log.calls(), c.calls) << c.url;
        // Every logged call must have run on the engine thread, not on the thread that fired the
        // message.
        for (std::thread::id thread : model->log.threads()) EXPECT_EQ(thread, screen.engineThread()) << c.url;
    }

    // The view keeps no owning reference, so once the model is released a known button answers
    // false and a load sends no scripts.
    model.reset();
    EXPECT_FALSE(screen.fake->fireScheme("zelksdk://ui?button=close"));
    screen.fake->firePageLoad();
    EXPECT_TRUE(screen.newScripts().empty()) << "a released model fills nothing";
}

// Destroying the view must end its subscriptions to the model's observables.
TEST_F(DeviceListTest, NoticesAfterTheViewIsGoneDoNothing) {
    {
        ScreenHarness<ZELKDeviceManagementServiceDeviceListView> screen(
            std::make_shared<ZELKDeviceManagementServiceDeviceListView>(model));
        screen.fake->firePageLoad();
        screen.newScripts();
    }
    // With the view destroyed, neither notice has a receiver: the flag stays raised and the error
    // text sends nothing.
    model->updated->setValue(true);
    model->error->setValue("late");
    EXPECT_TRUE(model->updated->getValue()) << "no view is left to clear the flag";
    // Zero observers shows the view unsubscribed when it was destroyed, not merely that it ignored
    // the notices.
    EXPECT_EQ(model->updated->observerCount(), 0u);
}

}  // namespace
}  // namespace ZELK::UI
