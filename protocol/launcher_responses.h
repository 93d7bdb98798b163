#pragma once

#include <memory>
#include <string>
#include <vector>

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
    std::string getTitle() const { return title_; }
    std::string getContents() const { return contents_; }
    std::string getVersion() const { return version_; }
    std::string getLanguage() const { return language_; }

private:
    std::string title_;
    std::string contents_;
    std::string version_;
    std::string language_;
};

class LauncherFileInfoResponse : public LauncherResponse {
public:
    explicit LauncherFileInfoResponse(std::shared_ptr<Core::IHTTPResponse> response);
    std::vector<LauncherFileItem> getFiles() const { return files_; }

private:
    std::vector<LauncherFileItem> files_;
};

}  // namespace ZELK::Protocol
