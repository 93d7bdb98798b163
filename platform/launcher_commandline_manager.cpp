/*
 * Reads the launcher start link from the process arguments, checks and decodes its query into the
 * manager's options, and rebuilds a link plus extra arguments for starting the next program. Each
 * public member takes mutex_ and then calls a *Locked helper. The helpers call one another without
 * locking twice: rebuiltLinkLocked calls parseLocked, which calls readCommandLineArgumentsLocked.
 * parseLocked sets fields step by step inside one try block, so a failed check stops the later
 * steps and they keep their previous values, while the earlier steps have already stored theirs.
 * The helpers in the unnamed namespace keep decoded values from naming paths outside their folder
 * or putting control characters into log lines.
 */
#include "platform/launcher_commandline_manager.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/app_id.h"
#include "core/constants.h"
#include "core/launcher_logger.h"
#include "core/settings.h"
#include "core/string_util.h"
#include "platform/device_info.h"
#include "platform/launcher_commandline_text.h"
#include "platform/link_token.h"

namespace ZELK::Core {

namespace {

// rebuiltLinkLocked appends this once to every rebuilt link, after removing each whole earlier
// copy, so rebuilding a link that already carries it never piles up copies.
constexpr const char* kDummyMarker = "&dummy=not_use";
// The older link prefix. readCommandLineArgumentsLocked rewrites it to the current scheme only
// when no argument holds the current scheme.
constexpr const char* kLegacyScheme = "zelk:";
// The error code parseLocked stores on any exception; nothing in this file sets errorCode_ back to
// zero.
constexpr int kParseFailed = 4;

// Host names of the live endpoints; the other environments put "<envi>-" in
// front. A deployment replaces a whole base address per environment through
// the settings "launcher.webBaseUrl.<live|dev|test|sandbox>" and
// "launcher.logUploadBaseUrl.<...>".
constexpr const char* kWebHost = "launcher.zelkgames.com";
constexpr const char* kLogUploadHost = "launcher-log.zelkgames.com";

// True for codes 0x00 to 0x1F and for DEL. The cast keeps bytes 0x80 and above (UTF-8) from
// reading as negative and counting as control.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Link text in a log line, with control characters shown as "?" so that a
// value cannot forge lines of its own.
void logError(const char* format, std::string detail) {
    // detail arrives by value, so only the logged copy is masked; the caller's string keeps its
    // control characters.
    std::replace_if(detail.begin(), detail.end(), isControl, '?');
    Singleton<LauncherLogger>::getInstance().print(1, format, detail.c_str());
}

std::string baseUrl(const Settings& settings, const char* settingPrefix, const char* host,
                    const std::string& envi) {
    std::string fallback = "https://" + (envi.empty() ? std::string() : envi + "-") + host;
    return settings.getString(std::string(settingPrefix) + (envi.empty() ? "live" : envi), fallback);
}

// Returns the raw query value, or empty when the key is absent, so callers cannot tell an absent
// key from an empty value.
std::string valueOf(const std::map<std::string, std::string>& query, const char* key) {
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

std::string lowered(std::string text) {
    StringUtil::changeLetterCase(text, StringUtil::Lower);
    return text;
}

bool hasControlCharacter(const std::string& text) { return std::any_of(text.begin(), text.end(), isControl); }

// A folder below the install root: relative, no "." or ".." component, no
// control character, no leading "-" (it would read as an option).
bool isSafeRelativePath(const std::string& path) {
    // An empty path passes here, and parseLocked then stores it without the envi suffix.
    if (path.empty()) return true;
    if (path[0] == '/' || path[0] == '\\' || path[0] == '-' || hasControlCharacter(path)) return false;
    // Rejects a path that starts with a drive letter and a colon, such as "C:games".
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return false;
    std::size_t start = 0;
    // Walks the components split at "/" or "\\". The condition start <= size lets the last
    // component be checked, including the empty one after a trailing separator; start = size + 1
    // ends the loop. Example: "games/../x" yields "games" and "..", so it fails; "games/x/" yields
    // "games", "x" and "", and passes.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        if (component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

// Applied to game_name after the characters \/:*?"<>| are stripped; an empty name passes.
bool isSafeFolderName(const std::string& name) {
    return name != "." && name != ".." && (name.empty() || name[0] != '-') && !hasControlCharacter(name);
}

// An empty market id is allowed and means none.
bool isMarketAppId(const std::string& id) { return id.empty() || isSafeAppId(id); }

// Accepts only a link that starts with the launcher scheme plus "?" or the market scheme plus
// "//". rfind at position 0 tests the prefix without scanning the whole text.
bool isAcceptedShortcutLink(const std::string& link) {
    return (link.rfind(LauncherConstants::launcherUrlScheme + "?", 0) == 0 ||
            link.rfind(LauncherConstants::googlePlayGamesUrlScheme + "//", 0) == 0) &&
           !hasControlCharacter(link);
}

// Shared by the narrow and wide getAppIdFromCommandLine. Each String type builds its own static
// key by widening the ASCII "app_id=" character by character. A match inside another key is
// skipped: in "?myapp_id=7&app_id=abc def" the first hit follows "y", so the search moves past it
// and returns "abc", stopped by the blank.
template <typename String>
String appIdFrom(const String& text) {
    static const String key = [] {
        const std::string narrow = "app_id=";
        return String(narrow.begin(), narrow.end());
    }();
    using Char = typename String::value_type;
    // The trailing zero ends the set for find_first_of, which reads a null-terminated array.
    static const Char stops[] = {Char('&'), Char(' '), Char('"'), Char(0)};
    std::size_t pos = 0;
    while ((pos = text.find(key, pos)) != String::npos) {
        if (pos == 0 || text[pos - 1] == Char('?') || text[pos - 1] == Char('&')) {
            std::size_t start = pos + key.size();
            std::size_t end = text.find_first_of(stops, start);
            // With no stop character, the value runs to the end of the text.
            return text.substr(start, end == String::npos ? String::npos : end - start);
        }
        pos += key.size();
    }
    return String();
}

}  // namespace

// The Singleton's constructor: it reads the real process arguments and uses the default settings.
LauncherCommandlineManager::LauncherCommandlineManager() : LauncherCommandlineManager(processArguments) {}

// An empty std::function source is replaced by processArguments, so source_ can always be called.
LauncherCommandlineManager::LauncherCommandlineManager(ArgumentSource source, Settings settings)
    : source_(source ? std::move(source) : ArgumentSource(processArguments)), settings_(std::move(settings)) {}

LauncherCommandlineManager::~LauncherCommandlineManager() = default;

std::vector<std::string> LauncherCommandlineManager::processArguments() {
    // Read once: the program may blank parts of its argument memory later.
    static const std::vector<std::string> atStart = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each argument ends in a NUL; an empty one is kept.
        std::vector<std::string> arguments = StringUtil::splitString(all, '\0');
        // Drops the first entry, the program name.
        if (!arguments.empty()) arguments.erase(arguments.begin());  // the program name
        return arguments;
    }();
    return atStart;
}

void LauncherCommandlineManager::hideTokenInArguments(int argc, char** argv) {
    // Must run before the blanking, because it fixes the copy that the next program receives,
    // token included.
    processArguments();
    // argv[0] is skipped; each later argument goes through blankInPlace.
    for (int i = 1; i < argc; ++i) Platform::LinkToken::blankInPlace(argv[i]);
}

std::string LauncherCommandlineManager::readCommandLineArguments() {
    std::lock_guard<std::mutex> lock(mutex_);
    return readCommandLineArgumentsLocked();
}

// An argument that holds the scheme anywhere counts as the link, and a later one replaces an
// earlier one. Every other argument becomes an extra; the extras are rebuilt on each call.
std::string LauncherCommandlineManager::readCommandLineArgumentsLocked() {
    const std::vector<std::string> arguments = source_();
    const std::string& scheme = LauncherConstants::launcherUrlScheme;
    extraArguments_.clear();
    std::string link;
    bool found = false;
    for (const auto& argument : arguments) {
        if (argument.find(scheme) != std::string::npos) {
            link = argument;
            found = true;
        } else {
            extraArguments_.push_back(argument);
        }
    }
    // This legacy pass runs only when no current link was found. The last legacy argument wins,
    // with every occurrence of the old prefix replaced.
    if (!found) {
        for (const auto& argument : arguments) {
            if (argument.find(kLegacyScheme) != std::string::npos) {
                link = StringUtil::replaceAll(argument, kLegacyScheme, scheme);
            }
        }
    }
    return link;
}

void LauncherCommandlineManager::parse(std::string serverCommandLine) {
    std::lock_guard<std::mutex> lock(mutex_);
    parseLocked(std::move(serverCommandLine));
}

void LauncherCommandlineManager::parseLocked(std::string serverCommandLine) {
    try {
        // Reading the arguments again also refills extraArguments_ on every parse.
        std::string text = readCommandLineArgumentsLocked();
        // Example: the link "zelklauncher:?app_id=a&envi=dev" with serverCommandLine "app_id=b"
        // becomes "zelklauncher:?app_id=b&envi=dev". When no "&" follows the pair, everything from
        // "app_id=" to the end is replaced.
        if (!serverCommandLine.empty()) {
            std::size_t begin = text.find("app_id=");
            if (begin == std::string::npos) {
                throw std::runtime_error("no app_id in the start link to replace");
            }
            std::size_t end = text.find('&', begin);
            text.replace(begin, end == std::string::npos ? std::string::npos : end - begin, serverCommandLine);
        }
        // Quotes and blanks are removed from the whole link before parsing. Encoded ones such as
        // %22 and %20 survive and come back when the values are decoded.
        std::erase(text, '"');
        std::erase(text, ' ');

        // A throw before this line leaves the previous url_ in place.
        url_ = std::make_shared<URL>(text);
        const std::map<std::string, std::string> query = url_->getQueryParameters();
        // Fields read through decoded are URL-decoded; fields read with valueOf directly stay raw.
        auto decoded = [&query](const char* key) { return urlDecode(valueOf(query, key)); };

        // An empty app id is accepted and stored as empty.
        const std::string appId = decoded("app_id");
        if (!appId.empty() && !isSafeAppId(appId)) {
            throw std::runtime_error("app_id must be 1 to 64 of [A-Za-z0-9._-]: " + appId);
        }
        appId_ = appId;
        // The guard on webBaseUrl_ means envi_ and the two base addresses are chosen by the first
        // parse that gets this far. Any envi other than dev, test or sandbox, compared in lower
        // case, becomes empty, which reads as live.
        if (webBaseUrl_.empty()) {
            std::string envi = lowered(decoded("envi"));
            if (envi != "dev" && envi != "test" && envi != "sandbox") envi.clear();
            envi_ = envi;
            webBaseUrl_ = baseUrl(settings_, "launcher.webBaseUrl.", kWebHost, envi_);
            logUploadBaseUrl_ = baseUrl(settings_, "launcher.logUploadBaseUrl.", kLogUploadHost, envi_);
        }
        webUrl_ = decoded("web_url");
        gameName_ = decoded("game_name");

        // game_img_url wins when both keys are present, and gameUrl_ then keeps whatever an
        // earlier parse stored. With neither key, the image address is cleared and the flag still
        // reads true.
        if (query.count("game_img_url")) {
            gameImgUrl_ = decoded("game_img_url");
            gameImgUrlFlag_ = true;
        } else if (query.count("game_url")) {
            gameUrl_ = decoded("game_url");
            gameImgUrlFlag_ = false;
        } else {
            gameImgUrl_.clear();
            gameImgUrlFlag_ = true;
        }

        // A raw comparison, so only the exact lower-case "custom_path" matches; nothing here sets
        // customPath_ back to false.
        if (valueOf(query, "game_install_path_type") == "custom_path") customPath_ = true;

        std::string installPath = decoded("game_install_path");
        if (!isSafeRelativePath(installPath)) {
            throw std::runtime_error("game_install_path must name a folder below the install root: " +
                                     installPath);
        }
        // Example: "games/foo" with envi "dev" becomes "games/foo-dev"; an empty path gets no
        // suffix.
        if (!installPath.empty() && !envi_.empty()) installPath += "-" + envi_;
        gameInstallPath_ = installPath;

        inviteCode_ = decoded("invite_code");

        // A non-numeric value makes std::stoi throw, and the handler below turns that into error
        // code 4. With no value, 5 is used only when no start point was set before.
        const std::string startPoint = valueOf(query, "start_point");
        if (!startPoint.empty()) {
            startPoint_ = std::stoi(startPoint);
        } else if (startPoint_ == 0) {
            startPoint_ = 5;
        }

        std::string folderName = gameName_;
        // Example: the game name "My:Game?" gives the folder "MyGame", and with envi "test" it
        // becomes "MyGame-test".
        for (char forbidden : std::string("\\/:*?\"<>|")) std::erase(folderName, forbidden);
        if (!isSafeFolderName(folderName)) {
            throw std::runtime_error("game_name does not give a usable folder name: " + folderName);
        }
        if (!folderName.empty() && !envi_.empty()) folderName += "-" + envi_;
        gameFolderName_ = folderName;

        shortcutLink_ = decoded("shortcut_link");
        // A rejected link is logged and cleared rather than failing the parse, so
        // shortcutLinkLocked falls back to the market link or the built link.
        if (!shortcutLink_.empty() && !isAcceptedShortcutLink(shortcutLink_)) {
            logError("[LauncherCommandlineManager] shortcut_link ignored: %s", shortcutLink_);
            shortcutLink_.clear();
        }

        // All three are compared in lower case. multiple_execution needs exactly "on" and
        // game_instant_execution exactly "true", while dev_mode is on whenever its value contains
        // "true" anywhere.
        multipleExecution_ = lowered(valueOf(query, "multiple_execution")) == "on";
        gameInstantExecution_ = lowered(valueOf(query, "game_instant_execution")) == "true";
        devMode_ = lowered(valueOf(query, "dev_mode")).find("true") != std::string::npos;

        // Kept raw, not decoded; the literal "null" means none.
        marketAppId_ = valueOf(query, "market_app_id");
        if (marketAppId_ == "null") marketAppId_.clear();
        if (!isMarketAppId(marketAppId_)) {
            logError("[LauncherCommandlineManager] market_app_id ignored: %s", marketAppId_);
            marketAppId_.clear();
        }
    } catch (const std::exception& e) {
        // The message goes through logError, so any control characters in the exception text show
        // as "?".
        errorCode_ = kParseFailed;
        logError("[LauncherCommandlineManager] parse failed: %s", e.what());
    } catch (...) {
        errorCode_ = kParseFailed;
        logError("[LauncherCommandlineManager] parse failed: %s", "unknown exception");
    }
}

// Parses on first use when parse was never called. If no URL was ever built, the text is empty and
// only the marker is returned.
std::string LauncherCommandlineManager::rebuiltLinkLocked() {
    if (!url_) parseLocked(std::string());
    std::string text = url_ ? url_->toString() : std::string();
    if (!text.empty() && url_->getScheme().empty()) {
        // The text form drops the ":" of "zelklauncher:", which parses as a host.
        std::size_t hostEnd = url_->getHost().size();
        // Example: with host "zelklauncher" and text "zelklauncher?app_id=a", hostEnd is 12 and
        // text[12] is "?", so a ":" is inserted there, giving "zelklauncher:?app_id=a".
        if (hostEnd >= text.size() || text[hostEnd] != ':') {
            text = text.substr(0, hostEnd).append(1, ':').append(text, std::min(hostEnd, text.size()));
        }
    }
    // Only whole pairs go: "&dummy=not_used" is another value, not the marker.
    const std::string marker = kDummyMarker;
    // After an erase, pos stays where it is, so a copy that now starts there is checked too; a
    // partial match moves pos past itself.
    for (std::size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos)) {
        const std::size_t end = pos + marker.size();
        // A match counts only when it ends the text or is followed by another pair or a fragment.
        if (end == text.size() || text[end] == '&' || text[end] == '#') {
            text.erase(pos, marker.size());
        } else {
            pos = end;
        }
    }
    return text + kDummyMarker;
}

std::vector<std::string> LauncherCommandlineManager::getLauncherArguments() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The link comes first, then the extras in their original order. The link is rebuilt from the
    // parsed URL, not copied from the argument.
    std::vector<std::string> arguments{rebuiltLinkLocked()};
    arguments.insert(arguments.end(), extraArguments_.begin(), extraArguments_.end());
    return arguments;
}

std::string LauncherCommandlineManager::getLauncherCommandLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no extras, the text ends in a single blank.
    const std::string link = rebuiltLinkLocked();  // parses on demand, which fills the extras
    return link + " " + joinCommandArguments(extraArguments_);
}

std::string LauncherCommandlineManager::shortcutLinkLocked() const {
    if (!shortcutLink_.empty()) return shortcutLink_;
    // The market link is the market scheme, "//", metaLaunchKey, then "/?pid=2&id=" and the raw
    // market id.
    if (!marketAppId_.empty()) {
        return LauncherConstants::googlePlayGamesUrlScheme + "//" + LauncherConstants::metaLaunchKey +
               "/?pid=2&" + "id=" + marketAppId_;
    }
    // The built link always carries start_point 5, whatever start point was parsed.
    return LauncherConstants::launcherUrlScheme + "?app_id=" + urlEncode(appId_) + "&start_point=" +
           "5" + "&envi=" + urlEncode(envi_);
}

std::string LauncherCommandlineManager::getShortcutLink() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shortcutLinkLocked();
}

// Lower-cases the tag, keeps the part before the first "-" and splits that part at "_". Examples:
// "zh-Hans-CN" gives "zh" and "hans", so "zh-hans"; "zh_TW" gives "tw", so "zh-hant"; "pt_BR"
// gives "pt". With "zh", any other second part, or none, gives "zh-hant".
std::string LauncherCommandlineManager::languageCodeFor(std::string tag) {
    StringUtil::changeLetterCase(tag, StringUtil::Lower);
    const std::size_t dash = tag.find('-');
    const std::string first = tag.substr(0, dash);
    const std::size_t underscore = first.find('_');
    const std::string language = first.substr(0, underscore);
    std::string second;
    if (underscore != std::string::npos) {
        second = first.substr(underscore + 1);
    } else if (dash != std::string::npos) {
        // Takes the segment between the first and second "-". With no second "-", npos arithmetic
        // makes substr take the rest of the tag.
        second = tag.substr(dash + 1, tag.find('-', dash + 1) - dash - 1);
    }
    if (language == "zh") {
        return (second == "hans" || second == "cn" || second == "sg") ? "zh-hans" : "zh-hant";
    }
    return language;
}

std::string LauncherCommandlineManager::getLanguage() {
    return languageCodeFor(Platform::Info::getOsLanguage());
}

std::wstring LauncherCommandlineManager::getAppIdFromCommandLine(const std::wstring& commandLine) {
    return appIdFrom(commandLine);
}

std::string LauncherCommandlineManager::getAppIdFromCommandLine(const std::string& commandLine) {
    return appIdFrom(commandLine);
}

// Each getter returns a copy of its member taken under the lock, so callers never hold references
// into the manager.
#define ZELK_GETTER(type, name, member)                \
    type LauncherCommandlineManager::name() {          \
        std::lock_guard<std::mutex> lock(mutex_);      \
        return member;                                 \
    }

ZELK_GETTER(int, getErrorCode, errorCode_)
ZELK_GETTER(int, getStartPoint, startPoint_)
ZELK_GETTER(std::string, getAppId, appId_)
ZELK_GETTER(std::string, getEnvi, envi_)
ZELK_GETTER(std::string, getWebBaseUrl, webBaseUrl_)
ZELK_GETTER(std::string, getLogUploadBaseUrl, logUploadBaseUrl_)
ZELK_GETTER(std::string, getWebUrl, webUrl_)
ZELK_GETTER(std::string, getGameImgUrl, gameImgUrl_)
ZELK_GETTER(std::string, getGameUrl, gameUrl_)
ZELK_GETTER(bool, isGameImgUrl, gameImgUrlFlag_)
ZELK_GETTER(std::string, getGameName, gameName_)
ZELK_GETTER(std::string, getGameInstallPath, gameInstallPath_)
ZELK_GETTER(bool, isCustomPath, customPath_)
ZELK_GETTER(std::string, getGameFolderName, gameFolderName_)
ZELK_GETTER(bool, hasShortcutLink, !shortcutLink_.empty())
ZELK_GETTER(std::string, getInviteCode, inviteCode_)
ZELK_GETTER(bool, isDevMode, devMode_)
ZELK_GETTER(bool, isMultipleExecution, multipleExecution_)
ZELK_GETTER(bool, isGameInstantExecution, gameInstantExecution_)
ZELK_GETTER(std::string, getMarketAppId, marketAppId_)
ZELK_GETTER(std::vector<std::string>, getExtraArguments, extraArguments_)

#undef ZELK_GETTER

}  // namespace ZELK::Core
