#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/settings.h"
#include "core/singleton.h"

namespace ZELK::Core {

class URL;

// The SDK's own reader of a "zelklauncher:" start text. Unlike
// LauncherCommandlineManager it takes the whole command line as one text
// (the program path cut off, every double quote and blank removed), reads
// web_idp_token, and maps the envi zone to one server base address:
// "DEV", "TEST", "SANDBOX" (letter case ignored) or anything else for live.
// The addresses are the settings "sdk.serverUrl.<dev|test|sandbox|live>",
// by default "https://<zone>-api.zelkgames.com" and "https://api.zelkgames.com".
//
// Failures are kept as the error code (2 the reduced reader failed, 4 the
// full reader failed), never thrown. The identity token is never logged.
//
// Reached through Singleton<ZELKCommandlineManager>::getInstance(), which
// reads the process's own command line. Thread-safe: every member takes the
// instance's mutex.
class ZELKCommandlineManager : public Singleton<ZELKCommandlineManager> {
public:
    // The whole command line as one text, program path first.
    using CommandLineSource = std::function<std::string()>;

    explicit ZELKCommandlineManager(CommandLineSource source, Settings settings = Settings::instance());
    ~ZELKCommandlineManager() override;

    // Reads the command line; a non-empty `text` replaces its "app_id=..."
    // segment first (error code 4 when it holds none).
    void parse(const std::string& text);
    // Fills only the URL, app_id and zone; always sets the zone anew.
    void readProcessCommandLine();
    // envi from the query's decoded "envi", upper-cased, and its address.
    void applyZone(const std::map<std::string, std::string>& query);
    // The parsed start text, with the ":" after its leading word restored.
    std::string getCommandLineUrl();

    std::string getAppId();
    std::string getEnvi();
    std::string getServerUrl();
    std::string getWebUrl();
    std::string getGameImageUrl();
    std::string getGameUrl();
    std::string getGameName();
    std::string getGameInstallPath();
    std::string getGameFolderName();
    std::string getInviteCode();
    std::string getWebIdpToken();
    int getErrorCode();
    int getStartPoint();
    bool isImageUrl();
    // The UI language code from the system language ("zh-hans", "en", ...).
    std::string getLanguage();

    // The process's command line: the executable's path and its arguments,
    // each argument that holds a blank (or is empty) in double quotes.
    static std::string processCommandLine();

private:
    friend class Singleton<ZELKCommandlineManager>;
    ZELKCommandlineManager();

    void parseLocked(const std::string& text);
    void applyZoneLocked(const std::map<std::string, std::string>& query);
    std::map<std::string, std::string> readUrlLocked();

    const CommandLineSource source_;
    const Settings settings_;
    std::mutex mutex_;  // guards every member below

    std::string appId_;
    std::string envi_;
    std::string serverUrl_;
    std::string webUrl_;
    std::string gameImageUrl_;
    std::string gameUrl_;
    std::string gameName_;
    std::string gameInstallPath_;
    std::string gameFolderName_;
    int errorCode_ = 0;
    std::shared_ptr<URL> url_;
    std::string inviteCode_;
    std::string webIdpToken_;
    int startPoint_ = 0;
    bool isImageUrl_ = false;
};

}  // namespace ZELK::Core
