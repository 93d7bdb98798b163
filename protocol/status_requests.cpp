#include "protocol/status_requests.h"

#include <stdexcept>

#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "protocol/server_addresses.h"

namespace ZELK::Protocol {

namespace StatusKeys {
const std::string type = "type", logType = "logType", startPoint = "startPoint", appid = "appid",
                  version = "version", os = "os", osLocale = "osLocale", osVersion = "osVersion", status = "status",
                  statusDetail = "statusDetail";
const std::string category = "category", guid = "guid", dateTime = "dateTime", timeZone = "timeZone",
                  errorCode = "errorCode", osVer = "osVer", osLanguage = "osLanguage", extraLogBody = "extraLogBody",
                  memory = "memory", gpuModel = "gpuModel";
}  // namespace StatusKeys

namespace {
std::string environment() { return Core::LauncherCommandlineManager::getInstance().getEnvi(); }
}  // namespace

Core::URL LauncherStatusInfo::getUrl() const {
    return Core::URL(ServerAddresses::current().logCollectorBase(environment()) + getPath());
}

Core::URL LauncherStatusInfoForAnalytics::getUrl() const {
    return Core::URL(ServerAddresses::current().analyticsCollectorBase(environment()) + getPath());
}

LauncherStatusInfoReponse::LauncherStatusInfoReponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response)) {
    if (isSuccess()) return;
    try {
        Core::JsonContainer error;
        std::any member = getResponseContents().get("error");
        assignAnyValue(&member, error);
        if (error.size() > 0) {
            Read::Object object = error.root();
            std::string reason = Read::text(Read::at(object, "reason"));
            int code = Read::integer(Read::at(object, "code"));
            Core::LauncherLogger::getInstance().print(1, "failed to post launcher status - reason : %s , code : %d",
                                                      reason.c_str(), code);
        } else {
            Core::LauncherLogger::getInstance().print(1, "%s", "LauncherStatusInfo error");
        }
    } catch (const std::out_of_range& e) {
        failParse("setLauncherStatusErrorInfo out_of_range exception: ", e);
    }
}

LauncherStatusInfoForAnalyticsResponse::LauncherStatusInfoForAnalyticsResponse(
    std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response)) {
    if (!isSuccess()) Core::LauncherLogger::getInstance().print(1, "%s", "failed to post launcher analytics status");
}

}  // namespace ZELK::Protocol
