// The library as the programs link it: through its exports only.

#include "uiframework/page_overlay.h"
#include "uiframework/zelk_ui_exports.h"

#include "core/url.h"
#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>

namespace {

// The engine starts here and is stopped by the library's unload path when
// the program ends.
TEST(ExportsTest, InitUILibraryStartsOnceAndASecondCallIsRefused) {
    const auto first = std::chrono::steady_clock::now();
    ZELK::UI::InitUILibrary();
    EXPECT_LT(std::chrono::steady_clock::now() - first, std::chrono::seconds(30));
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");

    std::setlocale(LC_ALL, "C");
    ZELK::UI::InitUILibrary();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << "the second call has no effect";

    // Without a host main window there is nothing to bring to the front.
    ZELK::UI::activeFocusMainWindow();
    ZELK::UI::updateUILanguage(nullptr);
    ZELK::UI::updateUILanguage("ko");
}

TEST(ExportsTest, HtmlResourcePathIsBesideTheExecutable) {
    EXPECT_EQ(ZELK::UI::getLocalHTMLResourcePath(),
              ZELK::TestSupport::builtProgram("uiframework_exports_tests").parent_path() / "resources/html");
}

TEST(ExportsTest, BrowserFileDialogAndOverlayExportsReachTheLibrary) {
    ZELK::TestSupport::FakeTools tools;
    ZELK::UI::openBrowser(ZELK::Core::URL("file:///etc/passwd"));
    ZELK::UI::openBrowser(ZELK::Core::URL("https://example.test/plain"));
    ZELK::UI::openIncognitoBrowser(ZELK::Core::URL("https://example.test/private"));  // no default browser known
    ASSERT_TRUE(tools.waitForCalls("xdg-open", 2));
    auto opened = tools.callsOf("xdg-open");  // two programs: either may record first
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"https://example.test/plain"},
                                                             {"https://example.test/private"}}));

    // Without a display the dialog answers "cancelled" at once.
    class Delegate : public ZELK::UI::ZELKFileSelectViewDelegate {
    public:
        void onFilesSelected(std::vector<std::string>) override { ++selected; }
        void onSelectionCancelled() override { ++cancelled; }
        int selected = 0;
        int cancelled = 0;
    };
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    auto delegate = std::make_shared<Delegate>();
    std::shared_ptr<ZELK::UI::IZELKFileSelectView> view = ZELK::UI::createFileSelectViewDialog();
    ASSERT_TRUE(view);
    view->setFileSelectDelegate(delegate);
    view->showSync();
    EXPECT_EQ(delegate->cancelled, 1);
    EXPECT_EQ(delegate->selected, 0);

    const auto page = ZELK::UI::getLocalHTMLResourcePath() / "exports/page.html";
    ZELK::UI::PageOverlay::instance().put(page, "<p>x</p>");
    EXPECT_EQ(ZELK::UI::PageOverlay::instance().readPage(page), "<p>x</p>");
}

}  // namespace
