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
    std::string title, version, contents, language;
    try {
        Core::JsonContainer body = getResponseContents();
        title = Read::text(body.get("title"));
        version = Read::text(body.get("version"));
        contents = Read::text(body.get("contents"));
        language = Read::text(body.get("language"));
    } catch (const std::out_of_range& e) {
        failParse("setUpdateNotice out_of_range exception: ", e);
    }
    notice_ = Core::LauncherUpdateNoticeInfo(title, contents, version, language);
}

LauncherFileInfoResponse::LauncherFileInfoResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("LauncherFileInfoResponse error");
        return;
    }
    try {
        readFileList(body(), "setLastLauncherFileInfo error - vectorFiles size 0", true, files_);
    } catch (const std::out_of_range& e) {
        failParse("setLastLauncherFileInfo out_of_range exception: ", e);
    }
}

}  // namespace ZELK::Protocol
