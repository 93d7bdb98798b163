// The install-path page's folder check, size texts and folder change.

#include "ui/launcher_window_models.h"

#include "core/launcher_logger.h"
#include "platform/launcher_platform.h"
#include "platform/window_manager.h"
#include "testsupport/isolated_env.h"
#include "testsupport/stub_window_surface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

// An empty string is Empty. Any # or ; is ForbiddenCharacter, even on its own. Quotes, an
// apostrophe and a backslash still leave a folder Usable.
TEST(InstallPath, FolderCheckRefusesEmptyAndHashOrSemicolon) {
    const std::pair<const char*, InstallFolderCheck> cases[] = {
        {"", InstallFolderCheck::Empty},
        {"/home/u/Games", InstallFolderCheck::Usable},
        {"/home/u/C#", InstallFolderCheck::ForbiddenCharacter},
        {"/home/u/a;b", InstallFolderCheck::ForbiddenCharacter},
        {"#", InstallFolderCheck::ForbiddenCharacter},
        {"/home/u/it's \"mine\"\\", InstallFolderCheck::Usable},
    };
    for (const auto& [folder, expected] : cases) EXPECT_EQ(checkInstallFolder(folder), expected) << folder;
}

TEST(InstallPath, RemainingSizeIsWholeGigabytesAboveOneElseWholeMegabytes) {
    struct Case {
        double gigabytes;
        const char* language;
        const char* text;
    };
    // Above 1 GB the value is truncated to whole GB, so 1.5 gives 1GB. At 1 GB or below it is
    // truncated to whole MB, so 0.99999×1024 = 1023.99 gives 1023MB. Only "fr" gives Go/Mo, and
    // "FR" gets GB, so the language match is case sensitive.
    const Case cases[] = {
        {234.9, "en", "234GB"}, {1.5, "en", "1GB"},    {1.0, "en", "1024MB"}, {0.5, "en", "512MB"},
        {0.0, "en", "0MB"},     {1.0001, "en", "1GB"}, {234.9, "fr", "234Go"}, {1.0, "fr", "1024Mo"},
        {0.0, "fr", "0Mo"},     {2.0, "FR", "2GB"},   {0.99999, "ar", "1023MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remainingSizeText(c.gigabytes, c.language), c.text) << c.gigabytes << " " << c.language;
}

// The model over a scripted folder chooser and disk.
struct Scripted {
    // answer is what the chooser returns, and free is the space reported for any folder. startedAt
    // and errors record every chooser start folder and every error shown.
    std::string answer;
    double free = 0;
    std::vector<std::string> startedAt;
    std::vector<std::string> errors;

    // Each lambda captures this, so the Scripted object must outlive the returned calls and any
    // model holding them.
    SelectPathSystem system() {
        SelectPathSystem calls;
        calls.chooseFolder = [this](const std::string& start) {
            startedAt.push_back(start);
            return answer;
        };
        calls.freeGigabytes = [this](const std::string&) { return free; };
        calls.showError = [this](const std::string& message) { errors.push_back(message); };
        return calls;
    }
};

TEST(InstallPath, FolderChangeUpdatesPathAndSizesOrKeepsTheOldFolder) {
    struct Case {
        const char* answer;
        bool accepted;
        bool refused;  // shown an error
    };
    // An empty answer changes nothing and shows no error. A folder with # or ; shows the platform
    // string "313" once and keeps the old folder.
    const Case cases[] = {
        {"", false, false},
        {"/data/games#1", false, true},
        {"/data/a;b", false, true},
        {"/data/games", true, false},
    };
    for (const Case& c : cases) {
        Scripted scripted;
        scripted.answer = c.answer;
        scripted.free = 1.5;
        ZELKLauncherSelectPath model("Select", "Change", "OK", "Cancel", "Required: ", "/ Remaining: ", "/home/u/Games",
                                     "ZELK/game", "2.00GB", "100GB", scripted.system());
        model.setRequiredSizeText("2.00GB");
        model.setDiskRemainSize(100);
        // Counts each write to the required size made after the subscription is created.
        int requiredWrites = 0;
        auto required = Core::ChangeVariableSubscriber<std::string>::create(
            model.getRequiredSize(), [&](const std::string&) { ++requiredWrites; });

        // Must open the chooser at the current folder, "/home/u/Games", exactly once.
        model.onBrowse();

        EXPECT_EQ(scripted.startedAt, std::vector<std::string>{"/home/u/Games"}) << c.answer;
        EXPECT_EQ(scripted.errors, c.refused ? std::vector<std::string>{Core::LauncherPlatform::getString("313")}
                                             : std::vector<std::string>{})
            << c.answer;
        if (c.accepted) {
            EXPECT_EQ(model.getSelectedPath(), c.answer);
            EXPECT_EQ(model.getInstallPath()->getValue(), std::string(c.answer) + "/ZELK/game");
            // 1.5 free gigabytes becomes "1GB" under the remaining-size rule above.
            EXPECT_EQ(model.getFreeSpace()->getValue(), "1GB");
            EXPECT_EQ(model.getDiskRemainSize(), 1.5);
            // Written again with the same text.
            EXPECT_EQ(requiredWrites, 1);
        } else {
            EXPECT_EQ(model.getSelectedPath(), "/home/u/Games") << c.answer;
            EXPECT_EQ(model.getInstallPath()->getValue(), "/home/u/Games/ZELK/game") << c.answer;
            EXPECT_EQ(model.getFreeSpace()->getValue(), "100GB") << c.answer;
            EXPECT_EQ(model.getDiskRemainSize(), 100) << c.answer;
            // A refused or empty choice must not rewrite the required size at all.
            EXPECT_EQ(requiredWrites, 0) << c.answer;
        }
    }
}

// A window surface that records the message boxes it shows.
class BoxSurface : public TestSupport::StubWindowSurface {
public:
    // Records the texts and reports success without drawing anything.
    bool showMessageBox(const Platform::MessageBoxTexts& texts) override {
        boxes.push_back(texts);
        return true;
    }

    std::vector<Platform::MessageBoxTexts> boxes;
};

// Concatenates every file in the logger's default folder, or returns an empty string when the
// folder is missing. Callers take the part after an earlier length, so only text appended since
// then counts.
std::string launcherLog() {
    std::string all;
    const std::filesystem::path folder = Core::LauncherLogger::defaultFolder();
    if (!std::filesystem::exists(folder)) return all;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) all += TestSupport::readFile(entry.path());
    return all;
}

// The platform's refusal: a message box over the launcher's window when it
// has a surface (a display), else an error line in the log.
TEST(InstallPath, ARefusedFolderIsAMessageBoxOrWithoutADisplayALogLine) {
    const std::string message = Core::LauncherPlatform::getString("313");
    // The test requires the platform message to contain '#'.
    ASSERT_NE(message.find('#'), std::string::npos) << message;
    for (const bool withSurface : {true, false}) {
        SCOPED_TRACE(withSurface ? "a surface" : "headless");
        auto window = Platform::Window::create([](const Platform::WindowMessage&) {});
        auto surface = std::make_shared<BoxSurface>();
        if (withSurface) window->attachSurface(surface);
        Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Launcher, std::any(window->handle()));
        Scripted scripted;
        scripted.answer = "/data/a;b";
        SelectPathSystem system = scripted.system();
        // Only showError is the platform's. The chooser and the free space stay scripted,
        // answering "/data/a;b".
        system.showError = SelectPathSystem::platform().showError;
        ZELKLauncherSelectPath model("s", "c", "o", "x", "r", "f", "/g", "G", "1GB", "2GB", system);
        // The log length before browsing, so that only lines written by this onBrowse are
        // examined.
        const std::size_t before = launcherLog().size();

        model.onBrowse();

        const std::string logged = launcherLog().substr(before);
        if (withSurface) {
            ASSERT_EQ(surface->boxes.size(), 1u);
            EXPECT_EQ(surface->boxes[0].title, "Quillmere Launcher");
            EXPECT_EQ(surface->boxes[0].text, message);
            EXPECT_EQ(surface->boxes[0].icon, Platform::MessageBoxIcon::Error);
            // When a box is shown, nothing tagged [SelectPath] may reach the log.
            EXPECT_EQ(logged.find("[SelectPath]"), std::string::npos) << logged;
        } else {
            EXPECT_NE(logged.find("[ERROR] [SelectPath] " + message), std::string::npos) << logged;
        }
        // In both cases the refused folder leaves the selection at "/g".
        EXPECT_EQ(model.getSelectedPath(), "/g");
    }
    // Resets the Launcher handle to an empty WindowHandle, so later tests do not post to this
    // window.
    Core::LauncherPlatform::setHandle(Platform::LauncherWindowType::Launcher, std::any(Platform::WindowHandle()));
}

TEST(InstallPath, ConfirmRunsTheCallbackOnAThreadOfItsOwn) {
    Scripted scripted;
    ZELKLauncherSelectPath model("s", "c", "o", "x", "r", "f", "/g", "G", "1GB", "2GB", scripted.system());
    std::promise<std::thread::id> ran;
    model.setConfirmCallback([&ran] { ran.set_value(std::this_thread::get_id()); });
    // The confirm command must run the callback on a thread other than the test's, which it
    // records through the promise.
    model.getConfirmCommand().excute();
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace ZELK::UI
