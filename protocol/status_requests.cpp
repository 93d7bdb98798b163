/*
 * Builds the addresses for the launcher status posts and reads their answers. Both request types
 * take the collector base for the command-line environment from ServerAddresses and append their
 * own path. LauncherStatusInfoReponse reads its own body, and only when the status is not 200. It
 * streams the body through a member reader that captures the root "error" member's reason and
 * code, then logs them. An error object that lacks either field marks the response unreadable
 * through failParse. The analytics response only logs a failure.
 */
#include "protocol/status_requests.h"

#include <cstdint>
#include <stdexcept>

#include "core/launcher_logger.h"
#include "protocol/json_member_stream.h"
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
// Read on every getUrl, as the addresses are, so a replace or an environment change affects the
// next URL built.
std::string environment() { return Core::LauncherCommandlineManager::getInstance().getEnvi(); }
}  // namespace

Core::URL LauncherStatusInfo::getUrl() const {
    return Core::URL(ServerAddresses::current().logCollectorBase(environment()) + getPath());
}

Core::URL LauncherStatusInfoForAnalytics::getUrl() const {
    return Core::URL(ServerAddresses::current().analyticsCollectorBase(environment()) + getPath());
}

namespace {

using Kind = CapturedValue::Kind;

// The root's "error" member, when it is an object with members: its
// "reason" and "code" (of a repeated "error" the last).
class ErrorMember : public JsonMemberStream {
public:
    // The order of the field list sets the indices that member uses: 0 for reason, 1 for code.
    ErrorMember() : JsonMemberStream({"reason", "code"}) {}
    bool found = false;
    CapturedValue reason, code;

protected:
    void member(const std::string& key, const CapturedValue& value, const std::vector<CapturedValue>& fields) override {
        if (key != "error") return;
        // Every "error" member overwrites the earlier one, so a later empty object or non-object
        // clears found.
        found = value.kind == Kind::Object && value.integer > 0;
        reason = fields[0];
        code = fields[1];
    }
};

}  // namespace

// ReadsOwnBody skips the base class's check of a 200 body; a 200 answer then returns at once.
LauncherStatusInfoReponse::LauncherStatusInfoReponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (isSuccess()) return;
    ErrorMember error;
    try {
        if (!body().empty()) Core::parseJsonEvents(body(), error);
    } catch (const std::exception&) {
        // A body that is not JSON leads to the generic log line below, not to -100.
        error.found = false;  // an error page that is no JSON names no reason
    }
    try {
        if (error.found) {
            // A present error object without reason or code counts as a missing required member
            // and goes to the handler below, which sets status -100.
            if (error.reason.kind == Kind::Absent || error.code.kind == Kind::Absent) {
                throw std::out_of_range("invalid map<K, T> key");
            }
            const std::string reason = error.reason.kind == Kind::Text ? error.reason.text : std::string();
            // Read::integer: a 32-bit int only.
            const int code = error.code.kind == Kind::Integer && error.code.integer >= INT32_MIN &&
                                     error.code.integer <= INT32_MAX
                                 ? static_cast<int>(error.code.integer)
                                 : 0;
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
