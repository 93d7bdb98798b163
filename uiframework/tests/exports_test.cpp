// The library as the programs link it: through its public headers and its
// exports only.

#include "uiframework/page_overlay.h"
#include "uiframework/zelk_ui_exports.h"

#include "core/url.h"
#include "testsupport/fake_tools.h"
#include "testsupport/engine/waiter.h"
#include "testsupport/isolated_env.h"
#include "testsupport/loopback_echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>

#include <clocale>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The graphics-hook stand-in, loaded before the library looks for the hook
// library by name, so that the library binds it (in OpenGL mode); its
// record shows what reached it.
class HookByName {
public:
    HookByName() : module_(::dlopen(ZELK_HOOK_BY_NAME, RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(module_, nullptr) << ::dlerror();
        ZELK::TestSupport::writeFile(dir_ / "script", "modes=2\n");
        auto load = reinterpret_cast<bool (*)(const char*)>(module_ ? ::dlsym(module_, "HookDoubleLoadScript") : nullptr);
        EXPECT_TRUE(load && load((dir_ / "script").c_str()));
    }
    std::string calls() const {
        auto read = reinterpret_cast<const char* (*)()>(module_ ? ::dlsym(module_, "HookDoubleCalls") : nullptr);
        return read ? read() : "";
    }

private:
    ZELK::TestSupport::TempDir dir_{"hook"};
    void* module_;  // kept open for the program's life, as the library keeps its own handle
};

// The engine starts here and is stopped by the library's unload path when
// the program ends.
class ExportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        hook = new HookByName;  // never freed: the library uses it until the program ends
        ZELK::UI::setOpenGLSleepTime(5);  // before any view: the first one binds the hook
        ZELK::UI::InitUILibrary();
    }
    static HookByName* hook;
};

HookByName* ExportsTest::hook = nullptr;

TEST_F(ExportsTest, ASecondInitUILibraryIsRefused) {
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::setlocale(LC_ALL, "C");
    ZELK::UI::InitUILibrary();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << "the second call has no effect";
    std::setlocale(LC_ALL, "C.UTF-8");
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(ExportsTest, HtmlResourcePathIsBesideTheExecutable) {
    EXPECT_EQ(ZELK::UI::getLocalHTMLResourcePath(),
              ZELK::TestSupport::builtProgram("uiframework_exports_tests").parent_path() / "resources/html");
}

TEST_F(ExportsTest, BrowserFileDialogAndOverlayExportsReachTheLibrary) {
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

// All sixteen exports are found by their linker names in the built library.
TEST_F(ExportsTest, TheLibraryExportsItsNames) {
    const std::string library =
        (ZELK::TestSupport::builtProgram("uiframework_exports_tests").parent_path() / "libZELKUIFramework.so").string();
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const char* names[] = {
        "_ZN4ZELK4Core10StringUtilaSEOS1_",
        "_ZN4ZELK4Core10StringUtilaSERKS1_",
        "_ZN4ZELK2UI13InitUILibraryEv",
        "_ZN4ZELK2UI21activeFocusMainWindowEv",
        "_ZN4ZELK2UI26createFileSelectViewDialogEv",
        "_ZN4ZELK2UI20createWebViewDefaultEv",
        "_ZN4ZELK2UI24getLocalHTMLResourcePathB5cxx11Ev",
        "_ZN4ZELK2UI11openBrowserERKNS_4Core4IURLE",
        "_ZN4ZELK2UI20openIncognitoBrowserERKNS_4Core4IURLE",
        "_ZN4ZELK2UI29processSteamDeckKeyboardCloseEv",
        "_ZN4ZELK2UI18setOpenGLSleepTimeEj",
        "_ZN4ZELK2UI34setUIShowSteamDeckKeyboardCallbackESt8functionIFviEE",
        "_ZN4ZELK2UI16updateUILanguageEPKc",
        "InitUILibraryTEST",
        "createWebViewTEST",
        "setImeProcess",
    };
    for (const char* name : names) EXPECT_NE(::dlsym(handle, name), nullptr) << name;
    // Nothing of the library's insides leaves it.
    EXPECT_EQ(::dlsym(handle, "_ZN4ZELK2UI9CefModule4stopEv"), nullptr);
    ::dlclose(handle);
}

// A screen as the programs build one: a local page through
// createWebViewDefault, an element bound to a native handler, its click.
class Screen : public ZELK::UI::ZELKWebViewDelegate {
public:
    void navigationStarting(const ZELK::UI::IZELKWebView*, const ZELK::UI::ZELKWebViewNavigation*) override {}
    void navigationFailed(const ZELK::UI::IZELKWebView*, const ZELK::UI::ZELKWebViewNavigation*,
                          const std::error_code& error) override {
        waiter.change([&] { errors.push_back(error.value()); });
    }
    void navigationCompleted(const ZELK::UI::IZELKWebView*, const ZELK::UI::ZELKWebViewNavigation*) override {
        waiter.change([&] { ++loads; });
    }
    bool navigationSchemeProcess(const ZELK::UI::IZELKWebView*, const std::string& url) override {
        const bool own = url.rfind("zelksdk:", 0) == 0;  // the screen's own addresses only
        if (own) waiter.change([&] { urls.push_back(url); });
        return own;
    }

    ZELK::TestSupport::Waiter waiter;
    int loads = 0;
    std::vector<int> errors;
    std::vector<std::string> urls;
    std::vector<std::string> messages;
};

TEST_F(ExportsTest, ScreenShowsALocalPageAndHearsItsElementAndItsLinks) {
    ZELK::TestSupport::TempDir dir("screen");
    ZELK::TestSupport::writeFile(dir / "screen.html",
                                 "<html><body><button id='ok'>ok</button>"
                                 "<script>document.getElementById('ok').addEventListener('click', () => {"
                                 " window.BindObjectAsync('ok'); location.href = 'zelksdk://done'; });</script>"
                                 "</body></html>");
    auto screen = std::make_shared<Screen>();
    std::shared_ptr<ZELK::UI::IZELKWebView> view = ZELK::UI::createWebViewDefault();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view, ZELK::UI::createWebViewDefault());
    view->setWebViewDelegate(screen);
    view->setWindowSize(640, 480);
    view->loadLocalHTML((dir / "screen").string());
    view->show();
    // The program's first page waits for the engine's start: a loaded machine's time.
    ASSERT_TRUE(screen->waiter.waitFor([&] { return screen->loads > 0; }, std::chrono::seconds(30)));
    view->addJavascriptHandler("ok", [&](std::string message) { screen->waiter.change([&] { screen->messages.push_back(message); }); });
    view->addJavascriptMessage("ok", "confirmed");
    view->evaluateJavascript("document.getElementById('ok').click()", nullptr);
    ASSERT_TRUE(screen->waiter.waitFor([&] { return !screen->messages.empty() && !screen->urls.empty(); }));
    screen->waiter.read([&] {
        EXPECT_EQ(screen->messages, std::vector<std::string>{"confirmed"});
        EXPECT_EQ(screen->urls, std::vector<std::string>{"zelksdk://done"});
        EXPECT_TRUE(screen->errors.empty());
        return 0;
    });
    view->close();
}

// The test view's exports, the handheld keyboard's and the host's IME, seen
// from the shown page: the shipped test page with a probe added (through the
// overlay, which is served before the file) reports to a loopback server
// that it is shown, what was typed into its field and when the field lost
// focus.
TEST_F(ExportsTest, TestWebViewShowsTheShippedPageAndTheKeyboardAndImeExportsReachIt) {
    ZELK::TestSupport::LoopbackEchoServer echo;
    const std::filesystem::path page = ZELK::UI::getLocalHTMLResourcePath() / "test/opacity.html";
    std::string shipped = ZELK::TestSupport::readFile(page);
    const std::string probe =
        "<input id='field' type='email'><script>"
        "const report = (what) => fetch('" + echo.url("/") + "' + what, {cache: 'no-store', mode: 'no-cors'});"
        "const field = document.getElementById('field');"
        "field.addEventListener('input', () => report('typed?' + encodeURIComponent(field.value)));"
        "field.addEventListener('blur', () => report('blurred'));"
        "report('shown?' + encodeURIComponent(document.title)); field.focus();"
        "</script>";
    const std::size_t end = shipped.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    ZELK::UI::PageOverlay::instance().put(page, shipped.insert(end, probe));

    ZELK::TestSupport::Waiter waiter;
    std::vector<int> keyboards;
    ZELK::UI::setUIShowSteamDeckKeyboardCallback([&](int type) { waiter.change([&] { keyboards.push_back(type); }); });
    createWebViewTEST();
    ASSERT_TRUE(echo.waitForRequest("/shown?opacity")) << "the test page is shown";
    // The sleep time set before the first view reached the hook library it bound.
    EXPECT_NE(hook->calls().find("GetOpenGLRenderHookRenderer\nopengl setSleepTime 5\n"), std::string::npos)
        << hook->calls().substr(0, 400);
    // Its email field took the focus: the keyboard is asked for, once, as
    // the e-mail kind.
    ASSERT_TRUE(waiter.waitFor([&] { return !keyboards.empty(); }));
    int start = 0;
    int endOfText = 2;
    setImeProcess(1, L"o", &start, &endOfText);  // composing
    setImeProcess(2, L"ok", &start, &endOfText);  // committed into the focused field
    EXPECT_TRUE(echo.waitForRequest("/typed?ok"));
    ZELK::UI::processSteamDeckKeyboardClose();
    EXPECT_TRUE(echo.waitForRequest("/blurred")) << "closing the keyboard takes the focus from the field";

    // A second test view replaces the first; the keyboard, closed, is asked
    // for again.
    createWebViewTEST();
    EXPECT_TRUE(waiter.waitFor([&] { return keyboards.size() == 2; }));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (echo.requestsFor("/shown?opacity").size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(echo.requestsFor("/shown?opacity").size(), 2u);
    waiter.read([&] {
        EXPECT_EQ(keyboards, (std::vector<int>{2, 2}));
        return 0;
    });
    ZELK::UI::setUIShowSteamDeckKeyboardCallback([](int) {});
    ZELK::UI::PageOverlay::instance().erase(page);
}

}  // namespace
