#pragma once

#include <memory>
#include <string>
#include <vector>

#include "protocol/launcher_records.h"
#include "protocol/protocol_response.h"

namespace ZELK::Protocol {

// Response classes of the game requests; same reading rules as the
// launcher responses.

class LauncherGameVersionResponse : public LauncherResponse {
public:
    explicit LauncherGameVersionResponse(std::shared_ptr<Core::IHTTPResponse> response);
    std::vector<std::string> getVersionList() const { return versions_; }
    std::vector<std::string> getReleaseVersionList() const { return releaseVersions_; }

private:
    std::vector<std::string> versions_;
    std::vector<std::string> releaseVersions_;
};

class LauncherGameInfoResponse : public LauncherResponse {
public:
    explicit LauncherGameInfoResponse(std::shared_ptr<Core::IHTTPResponse> response);
    const std::vector<LauncherFileItem>& getFiles() const { return files_; }

private:
    std::vector<LauncherFileItem> files_;
};

class LauncherGamePromotionResponse : public LauncherResponse {
public:
    explicit LauncherGamePromotionResponse(std::shared_ptr<Core::IHTTPResponse> response);
    // Never empty.
    std::shared_ptr<Core::LauncherGamePromotionInfo> getPromotionInfo() const { return promotion_; }

private:
    std::shared_ptr<Core::LauncherGamePromotionInfo> promotion_;
};

class LauncherGamePatchInfoResponse : public LauncherResponse {
public:
    explicit LauncherGamePatchInfoResponse(std::shared_ptr<Core::IHTTPResponse> response);
    const std::vector<LauncherPatchItem>& getModifyFiles() const { return modifyFiles_; }
    const std::vector<LauncherFileItem>& getAddFiles() const { return addFiles_; }
    std::vector<std::string> getRemoveFiles() const { return removeFiles_; }
    std::vector<std::string> getExcludePaths() const { return excludePaths_; }

private:
    std::vector<LauncherPatchItem> modifyFiles_;
    std::vector<LauncherFileItem> addFiles_;
    std::vector<std::string> removeFiles_;
    std::vector<std::string> excludePaths_;
};

}  // namespace ZELK::Protocol
