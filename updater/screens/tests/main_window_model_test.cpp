// The main window model: nothing before the first show, and only changes
// after it.

#include "ui/launcher_window_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

// Counts the notifications of each of the model's variables.
struct Notices {
    // Names are appended in firing order, one per notification, so a test can compare both which
    // variables changed and in what order.
    std::vector<std::string> seen;
    // Holds the subscribers for as long as this Notices object lives.
    std::vector<std::shared_ptr<Core::IObserver>> keep;

    template <typename T>
    void watch(const std::shared_ptr<Core::ObservableVariable<T>>& variable, std::string name) {
        // The lambda captures this, so a Notices object must stay where it is while its
        // subscriptions can fire.
        keep.push_back(Core::ChangeVariableSubscriber<T>::create(
            variable, [this, name](const T&) { seen.push_back(name); }));
    }
};

class MainWindowModel : public ::testing::Test {
protected:
    // Subscribes to all seven variables before any test body runs, so every notification a test
    // causes is recorded.
    void SetUp() override {
        notices.watch(model.getProgress(), "progress");
        notices.watch(model.getStartButtonText(), "startText");
        notices.watch(model.getStartButtonEnabled(), "startEnabled");
        notices.watch(model.getStateText(), "state");
        notices.watch(model.getDownloadTexts(), "download");
        notices.watch(model.getDownloadInfoVisible(), "downloadVisible");
        notices.watch(model.getStateComplete(), "complete");
    }

    // Declared before notices, so the model is built first and destroyed last, after the
    // subscribers are released.
    ZELKLauncher model{"Game", "Update files"};
    Notices notices;
};

// Pins the construction-time values: progress "0", start enabled, download info visible, not
// complete, empty download texts and a 628 by 478 window.
TEST_F(MainWindowModel, StartsAsThePageDoes) {
    EXPECT_EQ(model.getProgress()->getValue(), "0");
    EXPECT_TRUE(model.getStartButtonEnabled()->getValue());
    EXPECT_TRUE(model.getDownloadInfoVisible()->getValue());
    EXPECT_FALSE(model.getStateComplete()->getValue());
    EXPECT_EQ(model.getDownloadTexts()->getValue(), DownloadTexts("", "", "", ""));
    EXPECT_EQ(model.getWindowSize().width, 628u);
    EXPECT_EQ(model.getWindowSize().height, 478u);
}

// Before show() the setters neither notify nor change values: progress stays "0" although "50" was
// passed.
TEST_F(MainWindowModel, SettersBeforeTheFirstShowChangeNothing) {
    model.setStartButtonText("Start");
    model.setStartButtonEnabled(false);
    model.setStateText("Ready");
    model.setStateComplete(true);
    model.setDownloadInfoVisible(false);
    model.setDownloadProgress("50", {"MB", "5"}, {"MB", "10"});
    EXPECT_TRUE(notices.seen.empty());
    EXPECT_EQ(model.getProgress()->getValue(), "0");
    EXPECT_EQ(model.getStateText()->getValue(), "");
}

TEST_F(MainWindowModel, AfterShowOnlyChangesFromTheLastAppliedValueNotify) {
    // Setters only take effect after show(), so the test stops here if the model does not report
    // itself shown.
    model.show();
    ASSERT_TRUE(model.isShown());

    // Pairs one setter call with the exact, ordered list of names it must fire.
    struct Step {
        std::function<void(ZELKLauncher&)> set;
        std::vector<std::string> notices;
    };
    // The steps share one model, so each expectation depends on the value the previous step left;
    // for example, the first setStateText("Ready") fires "state" and the second fires nothing
    // because the value is unchanged.
    const std::vector<Step> steps = {
        // The caches start at false / true, not at the variables' values.
        {[](ZELKLauncher& m) { m.setStartButtonEnabled(false); }, {}},
        {[](ZELKLauncher& m) { m.setStartButtonEnabled(true); }, {"startEnabled"}},
        {[](ZELKLauncher& m) { m.setStartButtonEnabled(false); }, {"startEnabled"}},
        {[](ZELKLauncher& m) { m.setDownloadInfoVisible(true); }, {}},
        {[](ZELKLauncher& m) { m.setDownloadInfoVisible(false); }, {"downloadVisible"}},
        {[](ZELKLauncher& m) { m.setStateText("Ready"); }, {"state"}},
        {[](ZELKLauncher& m) { m.setStateText("Ready"); }, {}},
        {[](ZELKLauncher& m) { m.setStateComplete(false); }, {}},
        {[](ZELKLauncher& m) { m.setStateComplete(true); }, {"complete"}},
        {[](ZELKLauncher& m) { m.setStartButtonText("Play"); }, {"startText"}},
        // The sizes before the percent, so a reader of the percent sees the
        // sizes of the same refresh.
        {[](ZELKLauncher& m) { m.setDownloadProgress("10", {"MB", "1"}, {"GB", "2"}); }, {"download", "progress"}},
        // Units alone never update the figures.
        {[](ZELKLauncher& m) { m.setDownloadProgress("10", {"KB", "1"}, {"MB", "2"}); }, {}},
        {[](ZELKLauncher& m) { m.setDownloadProgress("11", {"KB", "1"}, {"MB", "2"}); }, {"progress"}},
        {[](ZELKLauncher& m) { m.setDownloadProgress("11", {"MB", "1.5"}, {"GB", "2"}); }, {"download"}},
    };
    // seen is cleared before each step so only that step's notices are compared; the index in the
    // message identifies a failing step.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        notices.seen.clear();
        steps[i].set(model);
        EXPECT_EQ(notices.seen, steps[i].notices) << "step " << i;
    }
    // The units are MB and GB from the last step, not the KB and MB of the skipped step, because a
    // figure change brings both units with it.
    EXPECT_EQ(model.getDownloadTexts()->getValue(), DownloadTexts("1.5", "MB", "2", "GB"));
}

// What the headless stand-in logs: the percent with the sizes read when it
// changes. A window that opens on a current game shows 100 % of 0.00 MB at
// its first refresh, and must never show the sizes empty.
TEST_F(MainWindowModel, ThePercentChangesWithTheSizesOfTheSameRefreshInPlace) {
    // Shown first, otherwise the setters below would change nothing.
    model.show();
    // Collects the download texts as they read at the moment each percent notification fires.
    std::vector<DownloadTexts> readOnPercent;
    // Subscribed after the fixture's watchers and kept in a local, so it stays subscribed to the
    // end of the test.
    auto reader = Core::ChangeVariableSubscriber<std::string>::create(
        model.getProgress(), [&](const std::string&) { readOnPercent.push_back(model.getDownloadTexts()->getValue()); });
    // The first read must give the 0.00 MB sizes, not the empty initial texts; that only holds if
    // the sizes are stored before the percent notifies.
    model.setDownloadProgress("100", {"MB", "0.00"}, {"MB", "0.00"});
    model.setDownloadProgress("40", {"MB", "25.60"}, {"MB", "64.00"});
    // One entry per percent change, each paired with the sizes passed in the same call.
    EXPECT_EQ(readOnPercent, (std::vector<DownloadTexts>{DownloadTexts("0.00", "MB", "0.00", "MB"),
                                                         DownloadTexts("25.60", "MB", "64.00", "MB")}));
}

// Only the last callback set for a button runs: "first start" is replaced by "start".
TEST_F(MainWindowModel, ButtonsRunTheCallbacksSetLast) {
    std::vector<std::string> ran;
    model.setStartButtonCallback([&] { ran.push_back("first start"); });
    model.setStartButtonCallback([&] { ran.push_back("start"); });
    model.setFileUpdateCallback([&] { ran.push_back("file update"); });
    // Running the start command and then the file update command must leave ran in that same
    // order.
    model.getStartCommand().excute();
    model.getFileUpdateCommand().excute();
    EXPECT_EQ(ran, (std::vector<std::string>{"start", "file update"}));
}

// Banners start empty and come back in the order added, each as an image and link pair.
TEST_F(MainWindowModel, BannersKeepTheirOrderAsImageAndLink) {
    EXPECT_TRUE(model.hasNoBanners());
    model.addBanner("https://img.test/1.png", "https://a.test/1");
    model.addBanner("https://img.test/2.png", "https://a.test/2");
    EXPECT_FALSE(model.hasNoBanners());
    const auto banners = model.getBanners();
    ASSERT_EQ(banners.size(), 2u);
    EXPECT_EQ(banners[0], std::make_pair(std::string("https://img.test/1.png"), std::string("https://a.test/1")));
    EXPECT_EQ(banners[1].second, "https://a.test/2");
}

}  // namespace
}  // namespace ZELK::UI
