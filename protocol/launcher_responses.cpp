#include "protocol/launcher_responses.h"

#include <stdexcept>

#include "core/launcher_logger.h"
#include "protocol/file_list_reader.h"

namespace ZELK::Protocol {

namespace {
void logError(const char* text) { Core::LauncherLogger::getInstance().print(1, "%s", text); }
}  // namespace

LauncherCommandLineResponse::LauncherCommandLineResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response)) {
    if (!isSuccess()) {
        logError("setLauncherCommandline error");
        return;
    }
    try {
        commandLine_ = Read::text(getResponseContents().get("commandline"));
    } catch (const std::out_of_range& e) {
        failParse("setLauncherCommandline out_of_range exception: ", e);
    }
}

LauncherVersionResponse::LauncherVersionResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response)) {
    if (!isSuccess()) {
        logError("setLastLauncherVersion error");
        return;
    }
    try {
        Core::JsonContainer contents = getResponseContents();
        std::vector<std::string> keys = contents.keys();
        if (keys.empty()) throw std::out_of_range("invalid vector subscript");
        Read::Object first = Read::object(contents.get(keys[0]));
        version_ = Read::text(Read::at(first, "version"));
    } catch (const std::out_of_range& e) {
        failParse("setLastLauncherVersion out_of_range exception: ", e);
    }
}

LauncherUpdateNoticeResponse::LauncherUpdateNoticeResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response)) {
    if (!isSuccess()) {
        logError("setUpdateNotice error");
        return;
    }
    try {
        Core::JsonContainer contents = getResponseContents();
        title_ = Read::text(contents.get("title"));
        version_ = Read::text(contents.get("version"));
        contents_ = Read::text(contents.get("contents"));
        language_ = Read::text(contents.get("language"));
    } catch (const std::out_of_range& e) {
        failParse("setUpdateNotice out_of_range exception: ", e);
    }
}

LauncherFileInfoResponse::LauncherFileInfoResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response)) {
    if (!isSuccess()) {
        logError("LauncherFileInfoResponse error");
        return;
    }
    try {
        readFileItems(getResponseContents(), "setLastLauncherFileInfo error - vectorFiles size 0", true, files_);
    } catch (const std::out_of_range& e) {
        failParse("setLastLauncherFileInfo out_of_range exception: ", e);
    }
}

}  // namespace ZELK::Protocol
