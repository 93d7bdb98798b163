// The launcher's view models and the UI entry functions.

#include "ui/launcher_view_models.h"
#include "ui/testing/fake_ui_library.h"
#include "ui/ui_entry.h"
#include "ui/ui_language.h"

#include "core/url.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ZELK::UI {
namespace {

// Window models as the launcher completes them: every action records its
// name, every can-operation answers `allowed`.
#define ZELK_RECORD(name) \
    void name() override { ran.push_back(#name); }
// Every can-operation reads the shared allowed flag, so a test can turn all of a model's answers
// at once.
#define ZELK_CAN(name) \
    bool name() override { return allowed; }

// Inheriting this beside a view model lets checkCommands take any of the window models below.
struct Recorder {
    std::vector<std::string> ran;
    bool allowed = true;
};

class Update : public ZELKLauncherUpdateViewModel, public Recorder {
public:
    // The argument is what getCancelButtonText returns.
    Update() : ZELKLauncherUpdateViewModel("Cancel") {}
    std::string getPagePath() override { return "html/player"; }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_CAN(canClose) ZELK_CAN(canMinimize)
};

class Notice : public ZELKLauncherUpdateNoticeViewModel, public Recorder {
public:
    // The last argument comes back unchanged from getDetailText, markup included.
    Notice() : ZELKLauncherUpdateNoticeViewModel("Cancel", "Start", "New", "text", "Details", "<b>d</b>") {}
    std::string getPagePath() override { return "html/player_notice"; }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onConfirm)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canConfirm)
};

class Main : public ZELKLauncherViewModel, public Recorder {
public:
    // Title and file-update button text, as InitialState checks.
    Main() : ZELKLauncherViewModel("Game", "File update") {}
    std::string getPagePath() override { return "/resources/html/player_patcher"; }
    // Banners are kept in this class's own vector.
    bool hasNoBanners() override { return banners.empty(); }
    void addBanner(std::string image, std::string link) override { banners.emplace_back(image, link); }
    std::vector<Banner> getBanners() override { return banners; }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onStart) ZELK_RECORD(onFileUpdate)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canStart) ZELK_CAN(canFileUpdate)
    std::vector<Banner> banners;
};

class SelectPath : public ZELKLauncherSelectPathViewModel, public Recorder {
public:
    SelectPath()
        : ZELKLauncherSelectPathViewModel("Path", "Browse", "OK", "Cancel", "Required", "Free", "/home/u/Games/G",
                                          "1.5 GB", "20 GB") {}
    std::string getPagePath() override { return "html/player_popup_1"; }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onConfirm) ZELK_RECORD(onCancel) ZELK_RECORD(onBrowse)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canConfirm) ZELK_CAN(canCancel) ZELK_CAN(canBrowse)
};

class Install : public ZELKLauncherInstallGameViewModel, public Recorder {
public:
    Install() : ZELKLauncherInstallGameViewModel("Install", "Install the game?") {}
    std::string getPagePath() override { return "html/player_popup_2"; }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onInstall)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canInstall)
};

class ErrorPopup : public ZELKLauncherErrorPopupViewModel, public Recorder {
public:
    // Message, button text and the long-text flag.
    ErrorPopup() : ZELKLauncherErrorPopupViewModel("Disk full", "Close", true) {}
    std::string getPagePath() override { return "html/player_popup_3"; }
    ZELK_RECORD(onClose) ZELK_RECORD(onMinimize) ZELK_RECORD(onConfirm)
    ZELK_CAN(canClose) ZELK_CAN(canMinimize) ZELK_CAN(canConfirm)
};

#undef ZELK_RECORD
#undef ZELK_CAN

struct CommandCase {
    std::string label;
    // A getter called at each use, so every check goes to the model's own command object.
    std::function<ICommand&()> command;
    std::string action;
};

// For each case: with allowed true, the command can run and running it logs exactly its one
// action. With allowed false, canExcute must turn false, which shows the command asks the model
// each time.
void checkCommands(Recorder& model, const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared so each case sees only the action it triggered.
        model.ran.clear();
        model.allowed = true;
        EXPECT_TRUE(c.command().canExcute());
        c.command().excute();
        EXPECT_EQ(model.ran, std::vector<std::string>{c.action});
        model.allowed = false;
        EXPECT_FALSE(c.command().canExcute()) << "the can-operation is not the window model's";
    }
}

TEST(LauncherViewModels, EveryCommandRunsItsOwnWindowModelAction) {
    Update update;
    checkCommands(update, {{"update close", [&]() -> ICommand& { return update.getCloseCommand(); }, "onClose"},
                           {"update minimise", [&]() -> ICommand& { return update.getMinimizeCommand(); }, "onMinimize"}});
    Notice notice;
    checkCommands(notice, {{"notice close", [&]() -> ICommand& { return notice.getCloseCommand(); }, "onClose"},
                           {"notice minimise", [&]() -> ICommand& { return notice.getMinimizeCommand(); }, "onMinimize"},
                           {"notice confirm", [&]() -> ICommand& { return notice.getConfirmCommand(); }, "onConfirm"}});
    Main main;
    checkCommands(main, {{"main close", [&]() -> ICommand& { return main.getCloseCommand(); }, "onClose"},
                         {"main minimise", [&]() -> ICommand& { return main.getMinimizeCommand(); }, "onMinimize"},
                         {"main start", [&]() -> ICommand& { return main.getStartCommand(); }, "onStart"},
                         {"main file update", [&]() -> ICommand& { return main.getFileUpdateCommand(); }, "onFileUpdate"}});
    SelectPath path;
    checkCommands(path, {{"path close", [&]() -> ICommand& { return path.getCloseCommand(); }, "onClose"},
                         {"path minimise", [&]() -> ICommand& { return path.getMinimizeCommand(); }, "onMinimize"},
                         {"path confirm", [&]() -> ICommand& { return path.getConfirmCommand(); }, "onConfirm"},
                         {"path cancel", [&]() -> ICommand& { return path.getCancelCommand(); }, "onCancel"},
                         {"path browse", [&]() -> ICommand& { return path.getBrowseCommand(); }, "onBrowse"}});
    Install install;
    checkCommands(install, {{"install close", [&]() -> ICommand& { return install.getCloseCommand(); }, "onClose"},
                            {"install minimise", [&]() -> ICommand& { return install.getMinimizeCommand(); }, "onMinimize"},
                            {"install", [&]() -> ICommand& { return install.getInstallCommand(); }, "onInstall"}});
    ErrorPopup error;
    checkCommands(error, {{"error close", [&]() -> ICommand& { return error.getCloseCommand(); }, "onClose"},
                          {"error minimise", [&]() -> ICommand& { return error.getMinimizeCommand(); }, "onMinimize"},
                          {"error confirm", [&]() -> ICommand& { return error.getConfirmCommand(); }, "onConfirm"}});
    EXPECT_FALSE(notice.getSpareCommand().canExcute());
}

TEST(LauncherViewModels, InitialState) {
    Update update;
    // Progress starts as the text "0"; the state text starts empty.
    EXPECT_EQ(update.getProgress()->getValue(), "0");
    EXPECT_EQ(update.getStateText()->getValue(), "");
    EXPECT_EQ(update.getCancelButtonText(), "Cancel");

    Main main;
    EXPECT_TRUE(main.getStartButtonEnabled()->getValue());
    EXPECT_TRUE(main.getDownloadInfoVisible()->getValue());
    EXPECT_FALSE(main.getStateComplete()->getValue());
    // The download texts start as a default-constructed tuple.
    EXPECT_EQ(main.getDownloadTexts()->getValue(), DownloadTexts());
    EXPECT_EQ(main.getTitle(), "Game");
    EXPECT_EQ(main.getFileUpdateButtonText(), "File update");

    SelectPath path;
    EXPECT_EQ(path.getInstallPath()->getValue(), "/home/u/Games/G");
    EXPECT_EQ(path.getRequiredSize()->getValue(), "1.5 GB");
    EXPECT_EQ(path.getFreeSpace()->getValue(), "20 GB");
    EXPECT_EQ(path.getRequiredSizeLabel(), "Required");
    EXPECT_EQ(path.getFreeSpaceLabel(), "Free");

    ErrorPopup error;
    EXPECT_TRUE(error.isLongText());
    EXPECT_EQ(error.getMessage()->getValue(), "Disk full");
    EXPECT_EQ(error.getButtonText(), "Close");

    Notice notice;
    EXPECT_EQ(notice.getDetailText(), "<b>d</b>");
}

TEST(LauncherViewModels, TupleVariableNotifiesWithAllFourTexts) {
    Main main;
    std::vector<DownloadTexts> seen;
    auto subscriber = Core::ChangeVariableSubscriber<DownloadTexts>::create(
        main.getDownloadTexts(), [&](const DownloadTexts& texts) { seen.push_back(texts); });
    const DownloadTexts texts{"12.5", "MB", "100", "MB"};
    // The same value set twice notifies twice, so equal values are not filtered out.
    main.getDownloadTexts()->setValue(texts);
    main.getDownloadTexts()->setValue(texts);
    EXPECT_EQ(seen, (std::vector<DownloadTexts>{texts, texts}));
}

TEST(UIEntry, ForwardsToTheLibraryWithTheLanguage) {
    // The call record belongs to the class rather than an instance, so earlier tests' calls would
    // otherwise remain.
    FakeUILibrary::clearCalls();
    setUILanguage("ko");
    // InitUI sends the current language again right after initialising the library.
    InitUI();
    activeMainWindow();
    openURL(Core::URL("https://a.test/"));
    handleSteamDeckKeyboardClose();
    int shown = 0;
    setShowSteamDeckKeyboardCallback([&](int) { ++shown; });
    // Calling the callback the library stored must reach the lambda registered above.
    FakeUILibrary::keyboardCallback()(1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(FakeUILibrary::calls(),
              (std::vector<std::string>{"updateUILanguage:ko", "InitUILibrary", "updateUILanguage:ko",
                                        "activeFocusMainWindow", "openBrowser:https://a.test/",
                                        "processSteamDeckKeyboardClose", "setUIShowSteamDeckKeyboardCallback"}));
    // Resets the language so later tests do not inherit "ko".
    setUILanguage("en");
}

}  // namespace
}  // namespace ZELK::UI
