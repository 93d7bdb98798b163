/*
 * Declares the game requests, each a Launcher tied to the response class that reads its answer.
 * The first three take their values from setParameters by position and the promotion from its
 * constructor; getPath joins them into the path shown above each class.
 */
#pragma once

#include <string>
#include <vector>

#include "protocol/game_responses.h"
#include "protocol/launcher_request.h"

namespace ZELK::Protocol {

// GET "/apps/<app id>/versions/platform/<platform>/available/ip/<client>".
class LauncherGameVersion : public Launcher<LauncherGameVersionResponse> {
public:
    void setParameters(std::vector<std::string> parameters) override;
    std::string getPath() const override;

private:
    // Empty until setParameters stores position 0.
    std::string appId_;
};

// GET "/apps/<app id>/versions/<version>/platform/<platform>/ip/<client>".
class LauncherGameInfo : public Launcher<LauncherGameInfoResponse> {
public:
    void setParameters(std::vector<std::string> parameters) override;
    std::string getPath() const override;

private:
    std::string appId_;
    // Position 1 of the parameters.
    std::string version_;
};

// GET "/apps/<app id>/versions/<from>/to/<to>/platform/<platform>/ip/<client>".
class LauncherGamePatchInfo : public Launcher<LauncherGamePatchInfoResponse> {
public:
    void setParameters(std::vector<std::string> parameters) override;
    std::string getPath() const override;

private:
    std::string appId_;
    std::string fromVersion_;
    std::string toVersion_;
};

// GET "/launcher/image/<app id>/<language>".
class LauncherGamePromotion : public Launcher<LauncherGamePromotionResponse> {
public:
    // The only source of the app id: setParameters ignores its argument.
    explicit LauncherGamePromotion(std::string appId) : appId_(std::move(appId)) {}
    void setParameters(std::vector<std::string>) override {}
    std::string getPath() const override;

private:
    std::string appId_;
};

}  // namespace ZELK::Protocol
