/*
 * Turns a whole command line into a start text and keeps its decoded query fields behind one
 * mutex. Public members lock and call a *Locked helper, which assumes the lock is held. The full
 * reader and the reduced readProcessCommandLine both rebuild url_ from startText of the source's
 * line; the full reader applies the zone only while no server address is set, while
 * readProcessCommandLine and applyZone always apply it. Exceptions are caught and kept as an error
 * code.
 */
#include "agent/zelk_commandline_manager.h"

#include "core/string_util.h"
#include "core/url.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/misc.h"

#include <algorithm>
#include <stdexcept>

namespace ZELK::Core {
namespace {

constexpr int kReducedReadFailed = 2;
constexpr int kParseFailed = 4;
constexpr int kDefaultStartPoint = 5;

// A missing key and an empty value both give an empty string.
std::string valueOf(const std::map<std::string, std::string>& query, const char* key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

// The command line without the program path, double quotes and blanks.
std::string startText(const std::string& commandLine) {
    std::string rest;
    // An unclosed leading quote keeps the whole line, and a line without a blank is kept whole,
    // path included.
    if (!commandLine.empty() && commandLine.front() == '"') {
        std::size_t close = commandLine.find('"', 1);
        rest = close == std::string::npos ? commandLine : commandLine.substr(close + 1);
    } else {
        std::size_t blank = commandLine.find(' ');
        rest = blank == std::string::npos ? commandLine : commandLine.substr(blank + 1);
    }
    rest.erase(std::remove_if(rest.begin(), rest.end(), [](char c) { return c == '"' || c == ' '; }), rest.end());
    return rest;
}

// Only the exact upper-cased names match; LIVE, DEVELOPMENT or an empty envi all map to live.
std::string zoneKey(const std::string& envi) {
    if (envi == "DEV") return "dev";
    if (envi == "TEST") return "test";
    if (envi == "SANDBOX") return "sandbox";
    return "live";
}

std::string defaultServerUrl(const std::string& zone) {
    return zone == "live" ? "https://api.zelkgames.com" : "https://" + zone + "-api.zelkgames.com";
}

}  // namespace

ZELKCommandlineManager::ZELKCommandlineManager() : ZELKCommandlineManager(&processCommandLine) {}

ZELKCommandlineManager::ZELKCommandlineManager(CommandLineSource source, Settings settings)
    : source_(std::move(source)), settings_(std::move(settings)) {}

ZELKCommandlineManager::~ZELKCommandlineManager() = default;

std::string ZELKCommandlineManager::processCommandLine() {
    // Empty words and words with a blank are quoted; nothing else is escaped.
    std::vector<std::string> words{Platform::Misc::getCurrentExecutablePath()};
    for (const std::string& argument : LauncherCommandlineManager::processArguments()) words.push_back(argument);
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        bool quote = word.empty() || word.find(' ') != std::string::npos;
        line += quote ? "\"" + word + "\"" : word;
    }
    return line;
}

std::map<std::string, std::string> ZELKCommandlineManager::readUrlLocked() {
    url_ = std::make_shared<URL>(startText(source_()));
    return url_->getQueryParameters();
}

void ZELKCommandlineManager::parse(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    parseLocked(text);
}

void ZELKCommandlineManager::parseLocked(const std::string& text) {
    try {
        std::string commandLine = source_();
        // Example: "agent zelklauncher:?app_id=1&envi=dev" with text "app_id=99" becomes "agent
        // zelklauncher:?app_id=99&envi=dev"; without a following '&' the replacement runs to the
        // end.
        if (!text.empty()) {
            const std::size_t at = commandLine.find("app_id=");
            if (at == std::string::npos) throw std::invalid_argument("no app_id= in the command line");
            const std::size_t amp = commandLine.find('&', at);
            commandLine.replace(at, (amp == std::string::npos ? commandLine.size() : amp) - at, text);
        }
        url_ = std::make_shared<URL>(startText(commandLine));
        const std::map<std::string, std::string> query = url_->getQueryParameters();

        // Fields are set in this order, so a later throw leaves earlier fields from this parse and
        // later ones from before.
        appId_ = urlDecode(valueOf(query, "app_id"));
        // Once a server address is set, later full parses keep envi_ and serverUrl_ unchanged.
        if (serverUrl_.empty()) applyZoneLocked(query);
        webUrl_ = urlDecode(valueOf(query, "web_url"));
        gameName_ = urlDecode(valueOf(query, "game_name"));
        // game_img_url wins over game_url; each branch leaves the other address as it was.
        if (query.count("game_img_url")) {
            gameImageUrl_ = urlDecode(valueOf(query, "game_img_url"));
            isImageUrl_ = true;
        } else if (query.count("game_url")) {
            gameUrl_ = urlDecode(valueOf(query, "game_url"));
            isImageUrl_ = false;
        } else {
            gameImageUrl_.clear();
            isImageUrl_ = true;
        }
        gameInstallPath_ = urlDecode(valueOf(query, "game_install_path"));
        inviteCode_ = urlDecode(valueOf(query, "invite_code"));
        webIdpToken_ = urlDecode(valueOf(query, "web_idp_token"));

        const std::string startPoint = valueOf(query, "start_point");
        if (!startPoint.empty()) {
            startPoint_ = std::stoi(startPoint);  // throws unless it starts with a 32-bit number
        } else if (startPoint_ == 0) {
            startPoint_ = kDefaultStartPoint;
        }

        gameFolderName_ = gameName_;
        for (char forbidden : std::string("\\/:*?\"<>|")) {
            gameFolderName_.erase(std::remove(gameFolderName_.begin(), gameFolderName_.end(), forbidden),
                                  gameFolderName_.end());
        }
    } catch (...) {
        errorCode_ = kParseFailed;
    }
}

void ZELKCommandlineManager::readProcessCommandLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        const std::map<std::string, std::string> query = readUrlLocked();
        appId_ = urlDecode(valueOf(query, "app_id"));
        applyZoneLocked(query);
    } catch (...) {
        // Only url_, appId_ and the zone change here, and a failure stores 2 rather than 4.
        errorCode_ = kReducedReadFailed;
    }
}

void ZELKCommandlineManager::applyZone(const std::map<std::string, std::string>& query) {
    std::lock_guard<std::mutex> lock(mutex_);
    applyZoneLocked(query);
}

void ZELKCommandlineManager::applyZoneLocked(const std::map<std::string, std::string>& query) {
    // Decoding comes first, so "%64ev" becomes DEV; the setting sdk.serverUrl.<zone> overrides the
    // built-in address.
    envi_ = urlDecode(valueOf(query, "envi"));
    StringUtil::changeLetterCase(envi_, StringUtil::Upper);
    const std::string zone = zoneKey(envi_);
    serverUrl_ = settings_.getString("sdk.serverUrl." + zone, defaultServerUrl(zone));
}

std::string ZELKCommandlineManager::getCommandLineUrl() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Parses on first use; if that parse throws before url_ is set, an empty text is returned.
    if (!url_) parseLocked("");
    if (!url_) return {};
    std::string text = url_->toString();
    const std::string host = url_->getHost();
    // For a URL without scheme whose text does not continue its host with ':', a colon is inserted
    // after the host, e.g. "zelklauncher?app_id=1" becomes "zelklauncher:?app_id=1".
    if (url_->getScheme().empty() && host.size() < text.size() && text[host.size()] != ':') {
        return text.substr(0, host.size()).append(1, ':').append(text, host.size());
    }
    return text;
}

std::string ZELKCommandlineManager::getLanguage() {
    // Takes no lock because it reads no member.
    return LauncherCommandlineManager::languageCodeFor(Platform::Misc::getLanguage());
}

// Each getter locks mutex_ and returns the field by value.
#define ZELK_SDK_GETTER(type, name, member)            \
    type ZELKCommandlineManager::name() {              \
        std::lock_guard<std::mutex> lock(mutex_);      \
        return member;                                 \
    }

ZELK_SDK_GETTER(std::string, getAppId, appId_)
ZELK_SDK_GETTER(std::string, getEnvi, envi_)
ZELK_SDK_GETTER(std::string, getServerUrl, serverUrl_)
ZELK_SDK_GETTER(std::string, getWebUrl, webUrl_)
ZELK_SDK_GETTER(std::string, getGameImageUrl, gameImageUrl_)
ZELK_SDK_GETTER(std::string, getGameUrl, gameUrl_)
ZELK_SDK_GETTER(std::string, getGameName, gameName_)
ZELK_SDK_GETTER(std::string, getGameInstallPath, gameInstallPath_)
ZELK_SDK_GETTER(std::string, getGameFolderName, gameFolderName_)
ZELK_SDK_GETTER(std::string, getInviteCode, inviteCode_)
ZELK_SDK_GETTER(std::string, getWebIdpToken, webIdpToken_)
ZELK_SDK_GETTER(int, getErrorCode, errorCode_)
ZELK_SDK_GETTER(int, getStartPoint, startPoint_)
ZELK_SDK_GETTER(bool, isImageUrl, isImageUrl_)

#undef ZELK_SDK_GETTER

}  // namespace ZELK::Core
