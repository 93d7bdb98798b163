// The install-path page's folder check, size texts and folder change.

#include "updater/screens/launcher_window_models.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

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
    std::string answer;
    double free = 0;
    std::vector<std::string> startedAt;
    std::vector<std::string> errors;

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
        int requiredWrites = 0;
        auto required = Core::ChangeVariableSubscriber<std::string>::create(
            model.getRequiredSize(), [&](const std::string&) { ++requiredWrites; });

        model.onBrowse();

        EXPECT_EQ(scripted.startedAt, std::vector<std::string>{"/home/u/Games"}) << c.answer;
        EXPECT_EQ(scripted.errors.size(), c.refused ? 1u : 0u) << c.answer;
        if (c.accepted) {
            EXPECT_EQ(model.getSelectedPath(), c.answer);
            EXPECT_EQ(model.getInstallPath()->getValue(), std::string(c.answer) + "/ZELK/game");
            EXPECT_EQ(model.getFreeSpace()->getValue(), "1GB");
            EXPECT_EQ(model.getDiskRemainSize(), 1.5);
            // Written again with the same text.
            EXPECT_EQ(requiredWrites, 1);
        } else {
            EXPECT_EQ(model.getSelectedPath(), "/home/u/Games") << c.answer;
            EXPECT_EQ(model.getInstallPath()->getValue(), "/home/u/Games/ZELK/game") << c.answer;
            EXPECT_EQ(model.getFreeSpace()->getValue(), "100GB") << c.answer;
            EXPECT_EQ(model.getDiskRemainSize(), 100) << c.answer;
            EXPECT_EQ(requiredWrites, 0) << c.answer;
        }
    }
}

TEST(InstallPath, ConfirmRunsTheCallbackOnAThreadOfItsOwn) {
    Scripted scripted;
    ZELKLauncherSelectPath model("s", "c", "o", "x", "r", "f", "/g", "G", "1GB", "2GB", scripted.system());
    std::promise<std::thread::id> ran;
    model.setConfirmCallback([&ran] { ran.set_value(std::this_thread::get_id()); });
    model.getConfirmCommand().excute();
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace ZELK::UI
