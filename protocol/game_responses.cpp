#include "protocol/game_responses.h"

#include <stdexcept>

#include "core/launcher_logger.h"

namespace ZELK::Protocol {

namespace {

void logError(const char* text) { Core::LauncherLogger::getInstance().print(1, "%s", text); }

}  // namespace

LauncherGameVersionResponse::LauncherGameVersionResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response)) {
    if (!isSuccess()) {
        logError("setGameVersionList error");
        return;
    }
    try {
        Core::JsonContainer contents = getResponseContents();
        int count = contents.size();
        for (int i = 0; i < count; ++i) {
            Read::Object element = Read::object(contents.get(std::to_string(i)));
            std::string version = Read::text(Read::at(element, "version"));
            versions_.push_back(version);
            if (Read::integer(Read::at(element, "release")) == 1) releaseVersions_.push_back(version);
        }
    } catch (const std::out_of_range& e) {
        failParse("setGameVersionList out_of_range exception: ", e);
    }
}

LauncherGameInfoResponse::LauncherGameInfoResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("LauncherGameInfoResponse error");
        return;
    }
    try {
        readFileList(body(), "setGameInfoList error - vectorFiles size 0", false, files_);
    } catch (const std::out_of_range& e) {
        failParse("setGameInfoList out_of_range exception: ", e);
    }
}

LauncherGamePromotionResponse::LauncherGamePromotionResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response)), promotion_(std::make_shared<Core::LauncherGamePromotionInfo>()) {
    if (!isSuccess()) {
        logError("setGamePromotionInfo error");
        return;
    }
    try {
        Read::Array images = Read::array(getResponseContents().get("imagelist"));
        for (const std::any& element : images) {
            const auto* object = std::any_cast<Read::Object>(&element);
            if (!object) continue;
            auto link = object->find("link");
            std::string linkText = link != object->end() ? Read::text(link->second) : std::string();
            std::string imageSrc = Read::strictText(Read::at(*object, "image_src"));
            promotion_->addImage(linkText, imageSrc);
        }
    } catch (const std::out_of_range& e) {
        failParse("setGamePromotionInfo out_of_range exception: ", e);
    }
}

LauncherGamePatchInfoResponse::LauncherGamePatchInfoResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("LauncherGamePatchInfoResponse error");
        return;
    }
    try {
        readPatchList(body(), lists_);
    } catch (const std::out_of_range& e) {
        failParse("setGamePatchInfoList out_of_range exception: ", e);
    }
}

}  // namespace ZELK::Protocol
