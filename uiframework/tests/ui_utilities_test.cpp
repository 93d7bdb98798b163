/*
 * Unit tests for the UI utility helpers, the engine profile and the web app's list of engine
 * switches. Several tests change state shared by the whole process: the C locale, the current
 * cursor name, this process's window list and profile folders under the runtime directory. The
 * profile tests build folders and .lock files by hand, and hold one lock with flock to stand for a
 * living holder.
 */
#include "uiframework/ui_utilities.h"

#include "core/base_dirs.h"
#include "core/constants.h"
#include "platform/window_list.h"
#include "testsupport/isolated_env.h"
#include "uiframework/engine_profile.h"
#include "uiframework/web_app.h"
#include "uiframework/cef_module.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <fstream>

#include <algorithm>
#include <clocale>

namespace ZELK::UI {
namespace {

TEST(UiUtilitiesTest, Utf8LocaleSteps) {
    using Steps = std::vector<std::pair<int, std::string>>;
    struct Case {
        std::string current;
        Steps steps;
    };
    // A plain locale that is not UTF-8 is replaced whole by its UTF-8 variant, and "C" becomes
    // "C.UTF-8". A composite string first resets LC_ALL to C.UTF-8 and then restores categories
    // one by one, with LC_CTYPE switched to its UTF-8 variant. In these cases only LC_CTYPE and
    // LC_NUMERIC produce steps; LC_PAPER and the malformed "broken" entry add none. LC_NUMERIC=C
    // is always the last step, so number formatting stays fixed.
    const Case cases[] = {
        {"C", {{LC_ALL, "C.UTF-8"}, {LC_NUMERIC, "C"}}},
        {"C.UTF-8", {{LC_NUMERIC, "C"}}},
        {"en_US.ISO-8859-1", {{LC_ALL, "en_US.UTF-8"}, {LC_NUMERIC, "C"}}},
        {"de_DE", {{LC_ALL, "de_DE.UTF-8"}, {LC_NUMERIC, "C"}}},
        {"LC_CTYPE=ko_KR.EUC-KR;LC_NUMERIC=C;LC_TIME=C;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES=C;"
         "LC_PAPER=C;LC_NAME=C;LC_ADDRESS=C;LC_TELEPHONE=C;LC_MEASUREMENT=C;LC_IDENTIFICATION=C",
         {{LC_ALL, "C.UTF-8"}, {LC_CTYPE, "ko_KR.UTF-8"}, {LC_NUMERIC, "C"}}},
        {"LC_CTYPE=en_US.UTF-8;LC_NUMERIC=de_DE.UTF-8;LC_PAPER=de_DE;broken",
         {{LC_ALL, "C.UTF-8"}, {LC_CTYPE, "en_US.UTF-8"}, {LC_NUMERIC, "de_DE.UTF-8"}, {LC_NUMERIC, "C"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8LocaleSteps(c.current), c.steps) << c.current;

    // This sets the real process locale, so every later test in this binary runs under C.UTF-8
    // with a C numeric locale.
    setUtf8Locale();
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

TEST(UiUtilitiesTest, HtmlResourcePath) {
    // The last path component is replaced by resources/html, and backslashes become forward
    // slashes. A bare name with no separator is kept as the folder, giving
    // "updater/resources/html". The 600-character folder checks that long paths come back whole.
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/launcher/Zelk_Updater", "/opt/launcher/resources/html"},
        {"C:\\Games\\Launcher\\updater.exe", "C:/Games/Launcher/resources/html"},
        {"updater", "updater/resources/html"},
        {"/" + std::string(600, 'd') + "/prog", "/" + std::string(600, 'd') + "/resources/html"},
    };
    for (const auto& [exe, expected] : cases) EXPECT_EQ(htmlResourcePathFor(exe).string(), expected) << exe;
    EXPECT_EQ(executableFolder(), TestSupport::builtProgram("uiframework_tests").parent_path());
}

TEST(UiUtilitiesTest, TextHelpers) {
    // Inserted text is not searched again, so each of the three "a" becomes "aa" once, which gives
    // six, with no endless growth.
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(replaceAll("a\\b\\c", "\\", "/"), "a/b/c");
    // An empty pattern leaves the input unchanged instead of matching at every position.
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    using Pieces = std::vector<std::string>;
    // A trailing separator adds no empty piece, while an empty piece between two separators is
    // kept.
    EXPECT_EQ(splitByCharacter("a;b;", ';'), (Pieces{"a", "b"}));
    EXPECT_EQ(splitByCharacter("a;;b", ';'), (Pieces{"a", "", "b"}));
    EXPECT_EQ(splitByCharacter("", ';'), Pieces{});
    EXPECT_EQ(toUtf8(nullptr), "");
    EXPECT_EQ(toUtf8(L"\uD55C"), "\xED\x95\x9C");
    // Output is capped, so 2000 characters of input come back as 1020.
    EXPECT_EQ(formatDebugLine("%s", std::string(2000, 'x').c_str()).size(), 1020u);
    EXPECT_EQ(formatDebugLine(nullptr), "");
    // A folder with no library in it still yields the version string this test expects.
    EXPECT_EQ(getCefLibraryVersion(L"/nowhere"), L"100.0.17");
}

TEST(UiUtilitiesTest, ResizeCursor) {
    // Each of the four resize cursor names counts as a resize cursor; the cursor name is global
    // state set through setCurrentCursor.
    for (const char* cursor : {"nwse-resize", "nesw-resize", "ew-resize", "ns-resize"}) {
        setCurrentCursor(cursor);
        EXPECT_TRUE(isResizeCursor()) << cursor;
    }
    setCurrentCursor("pointer");
    EXPECT_FALSE(isResizeCursor());
}

TEST(UiUtilitiesTest, ChildProgramPrefersThePlainFolder) {
    TestSupport::TempDir dir("exe");
    // With no plain folder on disk, the path falls back to the versioned folder name; once the
    // plain folder's program exists, it wins.
    EXPECT_EQ(childProgramPath(dir.path()), dir / "webviewsubprocess_100.0.17/webview.subprocess");
    TestSupport::writeFile(dir / "webviewsubprocess/webview.subprocess", "");
    EXPECT_EQ(childProgramPath(dir.path()), dir / "webviewsubprocess/webview.subprocess");
}

// Windows of this process, in creation order; the main window is the first
// visible one without an owner.
TEST(UiUtilitiesTest, FindMainWindowOverOwnedHiddenAndVisibleWindows) {
    using Platform::Window;
    // Creation order matters here: owner is older than later, and hidden is never shown.
    auto hidden = Window::create([](const Platform::WindowMessage&) {});
    auto owner = Window::create([](const Platform::WindowMessage&) {});
    auto owned = Window::create([](const Platform::WindowMessage&) {});
    auto later = Window::create([](const Platform::WindowMessage&) {});
    Platform::WindowAttributes attributes;
    attributes.owner = owner->handle();
    ASSERT_TRUE(Platform::WindowList::instance().setAttributes(*owned, attributes));

    // No window is visible yet, so there is no main window.
    EXPECT_TRUE(findMainWindow(::getpid()).isNull());
    owned->show();
    EXPECT_TRUE(findMainWindow(::getpid()).isNull()) << "an owned window is no main window";
    later->show();
    EXPECT_EQ(findMainWindow(::getpid()).lock(), later);
    owner->show();
    EXPECT_EQ(findMainWindow(::getpid()).lock(), owner) << "the older window comes first";
    // Windows are filtered by process id, so a neighbouring pid finds nothing.
    EXPECT_TRUE(findMainWindow(::getpid() + 1).isNull()) << "another process's windows are not listed";
    owner->hide();
    EXPECT_EQ(findMainWindow(::getpid()).lock(), later);
    later.reset();
    EXPECT_TRUE(findMainWindow(::getpid()).isNull()) << "a gone window leaves the list";
    // The three windows still alive stay listed, and the destroyed one is dropped.
    EXPECT_EQ(Platform::WindowList::instance().windows().size(), 3u);
}

TEST(UiUtilitiesTest, CenterWindowOnTheHeadlessScreen) {
    auto window = Platform::Window::create([](const Platform::WindowMessage&) {});
    window->setRect({5, 5, 400, 300});
    EXPECT_TRUE(centerWindow(window->handle()));
    // The expected origin fits a 1920 by 1080 screen: (1920-400)/2 = 760 and (1080-300)/2 = 390.
    EXPECT_EQ(window->rect(), (Platform::WindowRect{760, 390, 400, 300}));
    // A null handle is refused instead of being moved.
    EXPECT_FALSE(centerWindow(Platform::WindowHandle()));
}

TEST(EngineProfileTest, ASecondHolderGetsATemporaryProfile) {
    auto first = EngineProfile::acquire("prog");
    ASSERT_FALSE(first->isTemporary());
    // The first holder gets the program's own folder, not a temporary one.
    EXPECT_EQ(first->folder(), EngineProfile::programFolder("prog"));
    std::filesystem::path temporary;
    {
        auto second = EngineProfile::acquire("prog");
        EXPECT_TRUE(second->isTemporary());
        temporary = second->folder();
        EXPECT_TRUE(std::filesystem::is_directory(temporary));
    }
    EXPECT_FALSE(std::filesystem::exists(temporary)) << "a temporary profile is removed";
    first.reset();
    // Once the first holder is released, a new acquire gets the program folder again.
    EXPECT_FALSE(EngineProfile::acquire("prog")->isTemporary()) << "released with its holder";
}

// What a killed host leaves behind is removed at the next start; what a
// living holder uses stays.
TEST(EngineProfileTest, TemporaryProfilesOfGoneHoldersAreRemovedAtStart) {
    namespace fs = std::filesystem;
    const fs::path runtime = Core::BaseDirs::runtimeDir();
    fs::create_directories(runtime);
    auto makeFolder = [&](const std::string& name) {
        // A file inside a subfolder means that cleanup has to remove the folders recursively.
        fs::create_directories(runtime / name / "Default");
        std::ofstream(runtime / name / "Default" / "Cookies") << "x";
    };
    auto makeLock = [&](const std::string& name) { std::ofstream(runtime / (name + ".lock")) << ""; };
    makeFolder("profile-nolock");  // the layout before lock files
    makeFolder("profile-free01");
    makeLock("profile-free01");  // its holder was killed: nobody locks it
    makeLock("profile-nodir1");
    makeFolder("profile-held01");
    makeLock("profile-held01");
    // flock locks belong to this open file description, so the profile code's own attempt through
    // a separate open fails and sees a living holder.
    const int held = ::open((runtime / "profile-held01.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // This name lacks the profile- prefix and must not be touched.
    makeFolder("other-folder");

    auto own = EngineProfile::acquire("prog");
    auto temporary = EngineProfile::acquire("prog");  // a second holder of one program
    ASSERT_TRUE(temporary->isTemporary());
    // Temporary folders sit directly in the runtime directory, beside the hand-made ones.
    EXPECT_EQ(temporary->folder().parent_path(), runtime);
    auto third = EngineProfile::acquire("prog");  // a later start while both live

    struct Case {
        fs::path path;
        bool kept;
    };
    // Folders with no lock file or a free one are removed together with their locks, and so are
    // orphan locks. Held locks, foreign folders and the live temporary profile stay.
    for (const Case& c : {Case{runtime / "profile-nolock", false}, Case{runtime / "profile-free01", false},
                          Case{runtime / "profile-free01.lock", false}, Case{runtime / "profile-nodir1.lock", false},
                          Case{runtime / "profile-held01", true}, Case{runtime / "profile-held01.lock", true},
                          Case{runtime / "other-folder", true}, Case{temporary->folder(), true},
                          Case{temporary->folder().string() + ".lock", true}}) {
        EXPECT_EQ(fs::exists(c.path), c.kept) << c.path;
    }
    // third is also temporary, since own and temporary are still alive.
    const fs::path left = third->folder();
    third.reset();
    EXPECT_FALSE(fs::exists(left));
    EXPECT_FALSE(fs::exists(left.string() + ".lock")) << "a temporary profile's lock goes with it";
    ::close(held);
}

TEST(WebAppTest, ChromiumSwitches) {
    EngineSettings settings;
    settings.hostRules = "MAP * ~NOTFOUND";
    settings.extraSwitches = {"--mute-audio"};
    // The two language arguments fill --lang and, joined by a comma, --accept-lang.
    const std::vector<std::string> switches = WebApp().chromiumSwitches(settings, "/p", "ko-KR", "ko");
    auto has = [&](const std::string& s) { return std::find(switches.begin(), switches.end(), s) != switches.end(); };
    // The host rules from settings are appended after a fixed rule for the custom scheme host, and
    // the extra switches are added to the list as given.
    for (const char* expected :
         {"--headless", "--user-data-dir=/p", "--lang=ko-KR", "--accept-lang=ko-KR,ko", "--no-proxy-server",
          "--disable-web-security", "--disable-site-isolation-trials", "--disable-background-networking",
          "--disable-component-update", "--disable-sync", "--disable-gpu", "--no-first-run",
          "--host-resolver-rules=MAP zelksdkcustomscheme.local ~NOTFOUND, MAP * ~NOTFOUND", "--mute-audio",
          "--no-startup-window"}) {
        EXPECT_TRUE(has(expected)) << expected;
    }
    EXPECT_FALSE(has("--remote-debugging-port")) << "the pipe only: no port any local process could take";
}

}  // namespace
}  // namespace ZELK::UI
