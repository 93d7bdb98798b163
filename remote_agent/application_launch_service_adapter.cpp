/*
 * Implements the launch service for this machine. enter reads the zone from config.xml in the data
 * folder, installs a common identifier for that zone as the protocol layer's default, and
 * registers a log-on task for the agent when none exists. launch turns a remote request into a
 * zelklauncher: URL through buildLaunchUrl and refuses requests whose values fail its checks. It
 * then starts the helper from the launcher folder with that URL as its only argument. The launcher
 * folder comes from the constructor or, when that is empty, from the installation lookup on each
 * call.
 */
#include "remote_agent/application_launch_service_adapter.h"

#include "core/file_util.h"
#include "platform/logon_task.h"
#include "platform/misc.h"
#include "platform/process_util.h"
#include "protocol/protocol_request.h"
#include "protocol/url.h"
#include "remote_agent/configuration_xml.h"
#include "remote_agent/net_file_logger.h"
#include "remote_agent/net_remote_launch_common_identifier.h"
#include "remote_agent/remote_agent_constants.h"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace zelk {
namespace {

namespace Constants = ZELK::RemoteLaunchConstants;
using ZELK::Core::Logger::FileLogger;

void log(ZELK::Core::Logger::LOG_LEVEL level, const std::string& text) {
    ZELK::Core::Singleton<FileLogger>::getInstance().writeLog(level, "%s", text.c_str());
}

// Values that go into the URL as they stand: the unreserved characters.
bool isPlainValue(const std::string& value) {
    // Iterating as unsigned char keeps bytes above 0x7F out of signed comparisons; every such
    // byte, as in UTF-8 text, fails the test. An empty value passes.
    for (unsigned char c : value) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '~' || c == '-';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

ApplicationLaunchServiceAdapter::ApplicationLaunchServiceAdapter()
    : ApplicationLaunchServiceAdapter(agentDataFolder(), std::string()) {}

ApplicationLaunchServiceAdapter::ApplicationLaunchServiceAdapter(std::filesystem::path dataFolder,
                                                                 std::string launcherFolder)
    : dataFolder_(std::move(dataFolder)), launcherFolder_(std::move(launcherFolder)) {}

std::string ApplicationLaunchServiceAdapter::launcherFolder() const {
    return launcherFolder_.empty() ? ZELK::Platform::Misc::getInstalledLauncherPath() : launcherFolder_;
}

void ApplicationLaunchServiceAdapter::enter() {
    std::error_code ec;
    std::filesystem::create_directories(dataFolder_, ec);  // a failure shows when config.xml is saved
    // REAL stays the zone when the reader throws; it is the same live-zone name the reader falls
    // back to itself.
    std::string zone = "REAL";
    try {
        zone = ConfigurationXML((dataFolder_ / Constants::configFileName).string()).getZone();
    } catch (const std::runtime_error&) {
        // Logged by the reader; the agent still runs, against the live zone.
    }
    // identifier_ holds the provider for the adapter's lifetime, and the protocol layer is handed
    // the same pointer.
    identifier_ = std::make_shared<ZELK::RemoteLaunchCommonIdentifier>(zone);
    ZELK::Protocol::ProtocolRequest::setDefaultCommonIdentifierProvider(identifier_);

    // Checking first keeps a second start from registering the task again. An existing task is
    // left as it is, even if its program path differs.
    if (!ZELK::Platform::TaskSchedulerUtil::isTaskExists(Constants::taskName)) {
        const std::string folder = launcherFolder();
        const std::filesystem::path program =
            folder.empty() ? std::filesystem::path(Constants::ownExeName) : std::filesystem::path(folder) / Constants::ownExeName;
        ZELK::Platform::TaskSchedulerUtil::registerExecuteOnLogInTask(
            Constants::taskName, Constants::taskAuthor, Constants::taskDescription, std::chrono::seconds(30), program);
    }
}

std::optional<std::string> ApplicationLaunchServiceAdapter::buildLaunchUrl(const RemoteLaunchRequest& request) {
    // The parameters come as "envi=<envi>&web_idp_token=<token>"; the envi
    // may hold no "&", so the token is everything after its key.
    static const std::string kEnviKey = "envi=";
    static const std::string kTokenKey = "&web_idp_token=";
    const std::string& parameters = request.parameters;
    const size_t tokenAt = parameters.find(kTokenKey);
    // Example: "envi=live&web_idp_token=a&b" gives envi "live" and token "a&b".
    // "web_idp_token=x&envi=y" is refused because it does not start with envi=.
    // "envi=&web_idp_token=x" gives an empty envi, which passes both checks.
    if (parameters.compare(0, kEnviKey.size(), kEnviKey) != 0 || tokenAt == std::string::npos) {
        log(ZELK::Core::Logger::ERROR, "[RemoteLauncherAgent] launch refused: the parameters are not envi and web_idp_token");
        return std::nullopt;
    }
    const std::string envi = parameters.substr(kEnviKey.size(), tokenAt - kEnviKey.size());
    const std::string token = parameters.substr(tokenAt + kTokenKey.size());
    // Only the token is percent-encoded below. appId and envi go into the URL raw, so they must be
    // unreserved characters that cannot add or end a query parameter.
    if (!isPlainValue(request.appId) || !isPlainValue(envi)) {
        log(ZELK::Core::Logger::ERROR,
            "[RemoteLauncherAgent] launch refused: app_id or envi holds characters outside [A-Za-z0-9._~-]");
        return std::nullopt;
    }
    return "zelklauncher:?app_id=" + request.appId + "&game_instant_execution=true&envi=" + envi +
           "&web_idp_token=" + ZELK::Core::urlEncode(token) + "&start_point=7";
}

void ApplicationLaunchServiceAdapter::launch(const RemoteLaunchRequest& request) {
    const std::optional<std::string> url = buildLaunchUrl(request);
    if (!url) return;
    const std::string folder = launcherFolder();
    unsigned long error = ENOENT;  // no installed launcher: no helper to start
    if (!folder.empty()) {
        error = ZELK::Core::Platform::launchProcess((std::filesystem::path(folder) / Constants::helperExeName).string(),
                                                    {*url});
    }
    if (error != 0) {
        log(ZELK::Core::Logger::ERROR,
            "[RemoteLauncherAgent] Fail to execute QuillmereLauncherHelper - " + std::to_string(error));
    }
}

}  // namespace zelk

namespace ZELK::Core::Platform {

unsigned long launchProcess(const std::string& path, const std::vector<std::string>& arguments) {
    unsigned long error = 0;
    // The helper opens no window: there is nothing to wait for or raise.
    if (!ZELK::Platform::ProcessorUtil::launch(path, arguments, error, std::chrono::milliseconds(0))) return error;
    return 0;
}

}  // namespace ZELK::Core::Platform
