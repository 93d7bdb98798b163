#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/launcher_update_notice_info.h"
#include "protocol/launcher_records.h"
#include "protocol/protocol_response.h"

namespace ZELK::Protocol {

// Response classes of the launcher's own requests. Each parses its fields in
// its constructor, only when the status was 200; a missing required member
// marks it unsuccessful with status code -100 and keeps what was read.

class LauncherCommandLineResponse : public LauncherResponse {
public:
    explicit LauncherCommandLineResponse(std::shared_ptr<Core::IHTTPResponse> response);
    std::string getCommandLine() const { return commandLine_; }

private:
    std::string commandLine_;
};

class LauncherVersionResponse : public LauncherResponse {
public:
    explicit LauncherVersionResponse(std::shared_ptr<Core::IHTTPResponse> response);
    std::string getVersion() const { return version_; }

private:
    std::string version_;
};

class LauncherUpdateNoticeResponse : public LauncherResponse {
public:
    explicit LauncherUpdateNoticeResponse(std::shared_ptr<Core::IHTTPResponse> response);
    // The notice as read; empty texts when the answer was not a success.
    const Core::LauncherUpdateNoticeInfo& getNotice() const { return notice_; }
    std::string getTitle() const { return notice_.getTitle(); }
    std::string getContents() const { return notice_.getContents(); }
    std::string getVersion() const { return notice_.getVersion(); }
    std::string getLanguage() const { return notice_.getLanguage(); }

private:
    Core::LauncherUpdateNoticeInfo notice_{"", "", "", ""};
};

class LauncherFileInfoResponse : public LauncherResponse {
public:
    explicit LauncherFileInfoResponse(std::shared_ptr<Core::IHTTPResponse> response);
    const std::vector<LauncherFileItem>& getFiles() const { return files_; }

private:
    std::vector<LauncherFileItem> files_;
};

}  // namespace ZELK::Protocol
