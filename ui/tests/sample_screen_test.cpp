// The sample screen on FakeWebView: what the engine check expects of the
// real browser, here without one.

#include "ui/page_localizer.h"
#include "uiframework/page_overlay.h"
#include "ui/testing/fake_ui_library.h"
#include "ui/testing/page_contract.h"
#include "ui/testing/sample_screen.h"
#include "ui/ui_manager.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

namespace ZELK::UI {
namespace {

// Each test loads the real ui_sample page and its contract from the source tree, shows the sample
// screen and fires one page load on its fake web view.
class SampleScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeUILibrary::setHtmlResourcePath(TestSupport::sourcePath("resources/html"));
        contract = PageCheck::loadContract(TestSupport::sourcePath("resources/html/contract/ui_sample.json"));
        screen = std::make_shared<SampleScreen>();
        fake = std::dynamic_pointer_cast<FakeWebView>(screen->getWebView().lock());
        // Set before show and the load, so the hooks these two calls trigger already run in that
        // mode.
        fake->runHooksOnEngineThread();
        screen->show();
        fake->firePageLoad();
    }
    void TearDown() override { FakeUILibrary::resetHtmlResourcePath(); }

    PageCheck::Contract contract;
    std::shared_ptr<SampleScreen> screen;
    std::shared_ptr<FakeWebView> fake;
};

// fireElementEvent returns the number of elements matched, and it must be exactly one. The command
// runs asynchronously, so waitFor polls until one thread is recorded; then the test checks that it
// was the UI thread.
TEST_F(SampleScreenTest, BoundButtonRunsItsCommandOnceOnTheUIThread) {
    ASSERT_EQ(fake->fireElementEvent(SampleScreen::kConfirmXPath), 1);
    ASSERT_TRUE(screen->waitFor([](const SampleScreen& s) { return s.confirmThreads().size() == 1; }));
    EXPECT_EQ(screen->confirmThreads()[0], getUIManager()->getUIThreadID());
    EXPECT_EQ(screen->loadsDone(), 1);
}

// Every button url in the contract is accepted by fireScheme and recorded by the screen in
// contract order, while an https address is refused.
TEST_F(SampleScreenTest, ContractButtonsReachTheScreenAsTheirAddresses) {
    std::vector<std::string> expected;
    for (const PageCheck::Button& button : contract.buttons) {
        EXPECT_TRUE(fake->fireScheme(button.url)) << button.url;
        expected.push_back(button.url);
    }
    EXPECT_EQ(screen->schemeUrls(), expected);
    EXPECT_FALSE(fake->fireScheme("https://a.test/")) << "a web address was taken for the screen's own";
}

// The page is loaded once by its resource name, and the overlay holds its localised text under the
// resource folder path plus ".html", with lang "en".
TEST_F(SampleScreenTest, PageIsLocalisedIntoTheStoreAndLoadedByPath) {
    const auto loads = fake->loads();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].page, SampleScreen::kPage);
    auto stored = PageOverlay::instance().find(TestSupport::sourcePath("resources/html") /
                                               (std::string(SampleScreen::kPage) + ".html"));
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("<html lang=\"en\">"), std::string::npos);
}

TEST_F(SampleScreenTest, EngineCheckReportsWhatThePageAnswersMissingAndButtonsThatNeverArrive) {
    // The page answers the check script as a page without #message and with
    // one foreign error would; clicks navigate, so they reach the screen.
    fake->setResponder([&](const std::string& script) -> std::optional<std::pair<std::string, std::string>> {
        // Answers only the exact check script built from the contract and the click scripts for
        // its buttons; any other script gets nullopt.
        if (script == PageCheck::pageCheckScript(contract))
            return std::make_pair(std::string("[\"id message\",\"error boom\"]"), std::string());
        for (const PageCheck::Button& button : contract.buttons) {
            if (script == PageCheck::clickScript(button.xpath)) {
                // A click on the help button does not navigate, so its url never reaches the
                // screen, and that is the button the expected list reports.
                if (button.url.find("help") == std::string::npos) fake->fireScheme(button.url);
                return std::make_pair(std::string("clicked"), std::string());
            }
        }
        return std::nullopt;
    });
    auto reached = [&](const std::string& url) {
        for (const std::string& seen : screen->schemeUrls())
            if (seen == url) return true;
        return false;
    };
    // The 200 ms limit bounds the wait for clicked buttons to reach the screen. Expected output
    // gives the page's answers first, word for word, and then one line for each button that did
    // not arrive.
    const auto problems = PageCheck::enginePageProblems(*fake, contract, reached, std::chrono::milliseconds(200));
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "id message", "error boom",
                            "button //*[@id='help'] did not reach the screen as zelksdk://help?topic=sample"}));
}

}  // namespace
}  // namespace ZELK::UI
