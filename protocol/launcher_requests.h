#pragma once

#include <string>
#include <vector>

#include "protocol/launcher_request.h"
#include "protocol/launcher_responses.h"

namespace ZELK::Protocol {

// GET "/launcher/info/<app id>/<language>"; needs {app id, language}, and
// the path always takes the command-line manager's language.
class LauncherCommandLine : public Launcher<LauncherCommandLineResponse> {
public:
    void setParameters(std::vector<std::string> parameters) override;
    std::string getPath() const override;

private:
    std::string appId_;
};

// GET "/versions/platform/<platform>/available/ip/<client address>".
class LauncherVersion : public Launcher<LauncherVersionResponse> {
public:
    void setParameters(std::vector<std::string>) override {}
    std::string getPath() const override;
};

// GET "/launcher/release/<language>/<version>/<client address>".
class LauncherUpdateNotice : public Launcher<LauncherUpdateNoticeResponse> {
public:
    explicit LauncherUpdateNotice(std::string version) : version_(std::move(version)) {}
    void setParameters(std::vector<std::string>) override {}
    std::string getPath() const override;

private:
    std::string version_;
};

// GET "/versions/<version>/platform/<platform>/ip/<client address>".
class LauncherFileInfo : public Launcher<LauncherFileInfoResponse> {
public:
    void setParameters(std::vector<std::string> parameters) override;
    std::string getPath() const override;

private:
    std::string version_;
};

// The platform name of the paths ("W") and the UI language.
std::string launcherPlatformName();
std::string launcherLanguage();

}  // namespace ZELK::Protocol
