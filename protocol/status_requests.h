#pragma once

#include <memory>
#include <string>
#include <vector>

#include "protocol/launcher_request.h"
#include "protocol/protocol_response.h"

namespace ZELK::Protocol {

// The answer to a status report; logs why a failed post failed.
class LauncherStatusInfoReponse : public LauncherResponse {
public:
    explicit LauncherStatusInfoReponse(std::shared_ptr<Core::IHTTPResponse> response);
};

class LauncherStatusInfoForAnalyticsResponse : public LauncherResponse {
public:
    explicit LauncherStatusInfoForAnalyticsResponse(std::shared_ptr<Core::IHTTPResponse> response);
};

// The JSON POST shared by both reports: body text from the body values,
// "Content-Type" and "Content-Length" headers.
template <class R>
class LauncherJsonPost : public Launcher<R> {
public:
    Core::HTTPMethod getMethod() const override { return Core::HTTPMethod::Post; }
    std::string getBody() const override { return this->text_; }
    Core::HTTPHeader getHeader() const override {
        Core::HTTPHeader header;
        header.setValue("Content-Type", "application/json;charset=utf-8");
        header.setValue("Content-Length", std::to_string(getBody().size()));
        return header;
    }
    void setParameters(std::vector<std::string>) override {}
};

// POST "/log/download" to the log collector of the environment.
class LauncherStatusInfo : public LauncherJsonPost<LauncherStatusInfoReponse> {
public:
    Core::URL getUrl() const override;
    std::string getPath() const override { return "/log/download"; }
};

// POST "/v1/recv" to the analytics collector of the environment.
class LauncherStatusInfoForAnalytics : public LauncherJsonPost<LauncherStatusInfoForAnalyticsResponse> {
public:
    Core::URL getUrl() const override;
    std::string getPath() const override { return "/v1/recv"; }
};

// The body keys of the two reports.
namespace StatusKeys {
extern const std::string type, logType, startPoint, appid, version, os, osLocale, osVersion, status, statusDetail;
extern const std::string category, guid, dateTime, timeZone, errorCode, osVer, osLanguage, extraLogBody, memory,
    gpuModel;
}  // namespace StatusKeys

}  // namespace ZELK::Protocol
