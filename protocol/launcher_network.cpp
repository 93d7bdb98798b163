/*
 * Each operation creates a ProtocolServiceCore for its request type, fills that request, calls
 * request() and returns what it yields, with the response read later through getResponse. Path
 * values go through send, which stores them with setParameters before sending. The update-notice
 * and promotion requests take their value through the request's constructor instead. The two
 * status reports fill the request body key by key and set no path values.
 */
#include "protocol/launcher_network.h"

#include <any>
#include <map>

#include "core/string_util.h"
#include "protocol/protocol_service_core.h"

namespace ZELK::Service {

using namespace ZELK::Protocol;

namespace {

// Stores the path values on the core's request and then sends it; the values must be in place
// before request() builds the URL.
template <class T>
std::shared_ptr<T> send(ProtocolServiceCore<T> core, std::vector<std::string> parameters) {
    core.getProtocolRequest()->setParameters(std::move(parameters));
    return core.request();
}

}  // namespace

std::shared_ptr<LauncherCommandLine> LauncherNetwork::requestLauncherCommandLine(const std::string& appId,
                                                                                 const std::string& language) {
    // Both values are required, because setParameters checks for two entries; the path itself uses
    // only the app id and takes the language from the command-line manager.
    return send(ProtocolServiceCore<LauncherCommandLine>(), {appId, language});
}

std::shared_ptr<LauncherVersion> LauncherNetwork::requestLauncherVersion() {
    // LauncherVersion ignores its parameters, so this single empty value has no effect on the
    // path.
    return send(ProtocolServiceCore<LauncherVersion>(), {""});
}

std::shared_ptr<LauncherUpdateNotice> LauncherNetwork::requestLauncherUpdateNotice(const std::string& version) {
    // LauncherUpdateNotice ignores setParameters, so the version can only reach its path through
    // the constructor, and send is not used.
    ProtocolServiceCore<LauncherUpdateNotice> core(std::make_shared<LauncherUpdateNotice>(version));
    return core.request();
}

std::shared_ptr<LauncherFileInfo> LauncherNetwork::requestFileInfo(const std::string& version) {
    // One value is all LauncherFileInfo reads; an empty list would throw std::out_of_range there.
    return send(ProtocolServiceCore<LauncherFileInfo>(), {version});
}

std::shared_ptr<LauncherGameVersion> LauncherNetwork::requestGameVersion(const std::string& appId) {
    return send(ProtocolServiceCore<LauncherGameVersion>(), {appId});
}

std::shared_ptr<LauncherGameInfo> LauncherNetwork::requestGameInfo(const std::string& appId,
                                                                   const std::string& version) {
    return send(ProtocolServiceCore<LauncherGameInfo>(), {appId, version});
}

std::shared_ptr<LauncherGamePatchInfo> LauncherNetwork::requestGamePatchInfo(const std::string& appId,
                                                                             const std::string& fromVersion,
                                                                             const std::string& toVersion) {
    return send(ProtocolServiceCore<LauncherGamePatchInfo>(), {appId, fromVersion, toVersion});
}

std::shared_ptr<LauncherGamePromotion> LauncherNetwork::requestGamePromotion(const std::string& appId) {
    // As with the update notice, the app id is supplied through the constructor rather than as a
    // path value.
    ProtocolServiceCore<LauncherGamePromotion> core(std::make_shared<LauncherGamePromotion>(appId));
    return core.request();
}

std::shared_ptr<LauncherStatusInfo> LauncherNetwork::requestLauncherStatusInfo(
    int type, int logType, int startPoint, const std::string& appid, const std::string& version,
    const std::string& os, const std::string& osLocale, const std::string& osVersion, int status,
    const std::string& statusDetail) {
    ProtocolServiceCore<LauncherStatusInfo> core;
    const auto& r = core.getProtocolRequest();
    // Every argument is stored in the request body under its StatusKeys name, with ints and
    // strings kept as given.
    r->setBodyValue(StatusKeys::type, type);
    r->setBodyValue(StatusKeys::logType, logType);
    r->setBodyValue(StatusKeys::startPoint, startPoint);
    r->setBodyValue(StatusKeys::appid, appid);
    r->setBodyValue(StatusKeys::version, version);
    r->setBodyValue(StatusKeys::os, os);
    r->setBodyValue(StatusKeys::osLocale, osLocale);
    r->setBodyValue(StatusKeys::osVersion, osVersion);
    r->setBodyValue(StatusKeys::status, status);
    r->setBodyValue(StatusKeys::statusDetail, statusDetail);
    return core.request();
}

std::shared_ptr<LauncherStatusInfoForAnalytics> LauncherNetwork::requestLauncherStatusInfoForAnalytics(
    const std::string& category, const std::string& appid, const std::string& dateTime, const std::string& timeZone,
    const std::string& errorCode, const std::string& os, const std::string& osVer, const std::string& osLanguage,
    const std::string& memory, const std::vector<std::string>& gpuModel) {
    ProtocolServiceCore<LauncherStatusInfoForAnalytics> core;
    // A fresh random identifier is generated on each call and sent as hex text, so separate
    // reports carry separate guids.
    std::string guid = Core::UUID::toHexString(Core::UUID::generateRandomBytes());
    // The GPU names are wrapped as std::any so the list can sit inside the nested extra map, which
    // travels under extraLogBody rather than at the top level.
    std::vector<std::any> gpus(gpuModel.begin(), gpuModel.end());
    std::map<std::string, std::any> extra{{StatusKeys::memory, memory}, {StatusKeys::gpuModel, gpus}};
    const auto& r = core.getProtocolRequest();
    r->setBodyValue(StatusKeys::category, category);
    r->setBodyValue(StatusKeys::appid, appid);
    r->setBodyValue(StatusKeys::guid, guid);
    r->setBodyValue(StatusKeys::dateTime, dateTime);
    r->setBodyValue(StatusKeys::timeZone, timeZone);
    r->setBodyValue(StatusKeys::errorCode, errorCode);
    r->setBodyValue(StatusKeys::os, os);
    r->setBodyValue(StatusKeys::osVer, osVer);
    r->setBodyValue(StatusKeys::osLanguage, osLanguage);
    r->setBodyValue(StatusKeys::extraLogBody, extra);
    return core.request();
}

}  // namespace ZELK::Service
