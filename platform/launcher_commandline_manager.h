#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/singleton.h"
#include "core/url.h"

namespace ZELK::Core {

// Finds the "zelklauncher:" start link among the process arguments, parses its
// query into the start options, and rebuilds the link for the next program.
//
// The process arguments come from /proc/self/cmdline unless a source is
// injected (tests, and programs that already hold their argv). envi and the two
// base addresses are fixed by the first parse of the instance; custom path and
// a non-zero error code stay set for its life.
//
// Link values never steer the file system, keys or commands: an app id that
// is not 1 to 64 of [A-Za-z0-9._-] (isSafeAppId), and a game name or install
// path that would leave its folder (".", "..", absolute, control characters,
// a leading "-"), fail the parse with error code 4; a market app id of the
// same kind reads as empty when it is not a safe id; a shortcut link that is
// not a "zelklauncher:?" or "googleplaygames://" link, or holds a control
// character, is ignored.
//
// Reached through Singleton<LauncherCommandlineManager>::getInstance().
// Thread-safe: every member takes the instance's mutex.
class LauncherCommandlineManager : public Singleton<LauncherCommandlineManager> {
public:
    // The process arguments after the program name, in order.
    using ArgumentSource = std::function<std::vector<std::string>()>;

    // An empty manager reading its arguments from `source` and its base
    // addresses from `settings` ("launcher.webBaseUrl.<live|dev|test|sandbox>",
    // "launcher.logUploadBaseUrl.<...>"; the process settings by default).
    explicit LauncherCommandlineManager(ArgumentSource source, Settings settings = Settings::instance());
    ~LauncherCommandlineManager() override;

    // Parses the process arguments; a non-empty `serverCommandLine` replaces
    // the "app_id=..." pair of the start link first. Never throws: a failure
    // sets the error code to 4 and leaves the options of later steps as they
    // were.
    virtual void parse(std::string serverCommandLine);

    // The start link among the process arguments (last "zelklauncher:" one,
    // else the last "zelk:" one rewritten); refills the extra arguments.
    std::string readCommandLineArguments();

    // The next program's arguments: the rebuilt start link (query keys in
    // ascending order, values as received, every whole "&dummy=not_use" pair
    // removed and one appended at the end), then each extra argument on its
    // own.
    std::vector<std::string> getLauncherArguments();
    // The same as one text: the link, one blank, the extras joined by blanks
    // (joinCommandArguments: one with a blank or a double quote is quoted, so
    // the text splits back into exactly these arguments). For the places that
    // need a single text (the agent's socket, the block sent to a running
    // game); programs are started with getLauncherArguments().
    std::string getLauncherCommandLine();

    // The target of the game's shortcuts: the given shortcut link, else the
    // market link, else a built "zelklauncher:" link.
    std::string getShortcutLink();
    // Game shortcuts and uninstall entry from the parsed options
    // (launcher_commandline_game_actions.cpp): the game folder name as the
    // shortcut's name and getShortcutLink() as its target; the uninstall
    // entry keyed by app id and envi. Each returns the facade's result.
    bool createLauncherShortCut(std::string icon);
    bool createStartMenuIcon(std::string icon);
    bool registerUninstaller(std::string installLocation, std::string displayIcon);

    // The UI language code from the system language: "zh-hans", "zh-hant" or
    // the lower-case language alone ("en", "pt", ...).
    std::string getLanguage();

    // The raw (not decoded) value of the first "app_id=" that starts the text
    // or follows "?" or "&", up to "&", a blank, a double quote or the end.
    static std::wstring getAppIdFromCommandLine(const std::wstring& commandLine);
    static std::string getAppIdFromCommandLine(const std::string& commandLine);

    int getErrorCode();
    int getStartPoint();
    std::string getAppId();
    std::string getEnvi();
    std::string getWebBaseUrl();
    std::string getLogUploadBaseUrl();
    std::string getWebUrl();
    std::string getGameImgUrl();
    std::string getGameUrl();
    bool isGameImgUrl();
    std::string getGameName();
    std::string getGameInstallPath();
    bool isCustomPath();
    std::string getGameFolderName();
    bool hasShortcutLink();
    std::string getInviteCode();
    bool isDevMode();
    bool isMultipleExecution();
    bool isGameInstantExecution();
    std::string getMarketAppId();
    std::vector<std::string> getExtraArguments();

    // The process arguments from /proc/self/cmdline, without the program
    // name, as the first call read them: later calls return that copy.
    static std::vector<std::string> processArguments();
    // Keeps the process arguments (processArguments), then blanks the value
    // of the link's web token in the program's own argument memory, so that
    // other local users do not read it in /proc/<pid>/cmdline while the
    // program runs. The kept copy still carries it to the next program. For
    // a program's main(), before its first thread.
    static void hideTokenInArguments(int argc, char** argv);

    // The UI language code for a system language tag (see getLanguage).
    static std::string languageCodeFor(std::string systemLanguageTag);

private:
    friend class Singleton<LauncherCommandlineManager>;
    LauncherCommandlineManager();

    std::string readCommandLineArgumentsLocked();
    void parseLocked(std::string serverCommandLine);
    std::string rebuiltLinkLocked();
    std::string shortcutLinkLocked() const;

    const ArgumentSource source_;
    const Settings settings_;
    std::mutex mutex_;  // guards every member below

    std::string appId_;
    std::string envi_;
    std::string webBaseUrl_;
    std::string logUploadBaseUrl_;
    std::string webUrl_;
    std::string gameImgUrl_;
    std::string gameUrl_;
    std::string gameName_;
    std::string gameInstallPath_;
    bool customPath_ = false;
    std::string gameFolderName_;
    std::string shortcutLink_;
    int errorCode_ = 0;
    std::shared_ptr<URL> url_;
    std::string inviteCode_;
    int startPoint_ = 0;
    bool gameImgUrlFlag_ = false;
    bool devMode_ = false;
    bool multipleExecution_ = false;
    bool gameInstantExecution_ = false;
    std::string marketAppId_;
    std::vector<std::string> extraArguments_;
};

}  // namespace ZELK::Core
