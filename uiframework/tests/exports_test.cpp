// The library as the programs link it: through its exports only.

#include "uiframework/zelk_ui_exports.h"

#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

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

}  // namespace
