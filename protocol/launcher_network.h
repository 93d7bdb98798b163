#pragma once

#include <memory>
#include <string>
#include <vector>

#include "protocol/game_requests.h"
#include "protocol/launcher_requests.h"
#include "protocol/status_requests.h"

namespace ZELK::Service {

// Builds, sends and returns the launcher's ten requests. Each operation runs
// synchronously on the calling thread and keeps nothing between calls; the
// caller reads the outcome through the request's getResponse. Transport
// failures (HTTPClientException), unreadable bodies and missing path values
// leave the operations as exceptions.
class LauncherNetwork {
public:
    virtual ~LauncherNetwork() = default;

    std::shared_ptr<Protocol::LauncherCommandLine> requestLauncherCommandLine(const std::string& appId,
                                                                              const std::string& language);
    std::shared_ptr<Protocol::LauncherVersion> requestLauncherVersion();
    std::shared_ptr<Protocol::LauncherUpdateNotice> requestLauncherUpdateNotice(const std::string& version);
    std::shared_ptr<Protocol::LauncherFileInfo> requestFileInfo(const std::string& version);
    std::shared_ptr<Protocol::LauncherGameVersion> requestGameVersion(const std::string& appId);
    std::shared_ptr<Protocol::LauncherGameInfo> requestGameInfo(const std::string& appId, const std::string& version);
    std::shared_ptr<Protocol::LauncherGamePatchInfo> requestGamePatchInfo(const std::string& appId,
                                                                          const std::string& fromVersion,
                                                                          const std::string& toVersion);
    std::shared_ptr<Protocol::LauncherGamePromotion> requestGamePromotion(const std::string& appId);
    std::shared_ptr<Protocol::LauncherStatusInfo> requestLauncherStatusInfo(
        int type, int logType, int startPoint, const std::string& appid, const std::string& version,
        const std::string& os, const std::string& osLocale, const std::string& osVersion, int status,
        const std::string& statusDetail);
    std::shared_ptr<Protocol::LauncherStatusInfoForAnalytics> requestLauncherStatusInfoForAnalytics(
        const std::string& category, const std::string& appid, const std::string& dateTime,
        const std::string& timeZone, const std::string& errorCode, const std::string& os, const std::string& osVer,
        const std::string& osLanguage, const std::string& memory, const std::vector<std::string>& gpuModel);
};

}  // namespace ZELK::Service
