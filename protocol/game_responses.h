/*
 * Holds what each game request's answer yields: the constructor reads the body once, and the
 * getters only hand out the result. A failed request leaves every list empty, and an unreadable
 * entry ends its list with the entries before it kept. The take methods move the large lists out
 * instead of copying them.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/file_list_reader.h"
#include "protocol/launcher_records.h"
#include "protocol/protocol_response.h"

namespace ZELK::Protocol {

// Response classes of the game requests; same reading rules as the
// launcher responses.

class LauncherGameVersionResponse : public LauncherResponse {
public:
    explicit LauncherGameVersionResponse(std::shared_ptr<Core::IHTTPResponse> response);
    // A copy on each call; a version that is not a text reads as "".
    std::vector<std::string> getVersionList() const { return versions_; }
    // Versions whose "release" is the integer 1, in list order; each also appears in
    // getVersionList.
    std::vector<std::string> getReleaseVersionList() const { return releaseVersions_; }

private:
    std::vector<std::string> versions_;
    std::vector<std::string> releaseVersions_;
};

// Reads files without requiring "downloadUrl"; a missing one reads as "".
class LauncherGameInfoResponse : public LauncherResponse {
public:
    explicit LauncherGameInfoResponse(std::shared_ptr<Core::IHTTPResponse> response);
    const std::vector<LauncherFileItem>& getFiles() const { return files_; }
    // Hands the list over (a list may hold 100,000 entries); getFiles is
    // empty afterwards.
    std::vector<LauncherFileItem> takeFiles() { return std::move(files_); }

private:
    std::vector<LauncherFileItem> files_;
};

class LauncherGamePromotionResponse : public LauncherResponse {
public:
    explicit LauncherGamePromotionResponse(std::shared_ptr<Core::IHTTPResponse> response);
    // Never empty.
    std::shared_ptr<Core::LauncherGamePromotionInfo> getPromotionInfo() const { return promotion_; }

private:
    // Made before the success check, so a failed answer still yields an info, with no images.
    std::shared_ptr<Core::LauncherGamePromotionInfo> promotion_;
};

class LauncherGamePatchInfoResponse : public LauncherResponse {
public:
    explicit LauncherGamePatchInfoResponse(std::shared_ptr<Core::IHTTPResponse> response);
    const std::vector<LauncherPatchItem>& getModifyFiles() const { return lists_.modifyFiles; }
    const std::vector<LauncherFileItem>& getAddFiles() const { return lists_.addFiles; }
    // Copies, unlike the references given by the two getters above.
    std::vector<std::string> getRemoveFiles() const { return lists_.removeFiles; }
    std::vector<std::string> getExcludePaths() const { return lists_.excludePaths; }
    // Hands the lists over; the getters give empty lists afterwards.
    PatchListItems takeLists() { return std::move(lists_); }

private:
    PatchListItems lists_;
};

}  // namespace ZELK::Protocol
