#include "protocol/game_responses.h"

#include <stdexcept>

#include "core/launcher_logger.h"
#include "protocol/file_list_reader.h"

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
    : LauncherResponse(std::move(response)) {
    if (!isSuccess()) {
        logError("LauncherGameInfoResponse error");
        return;
    }
    try {
        readFileItems(getResponseContents(), "setGameInfoList error - vectorFiles size 0", false, files_);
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
    : LauncherResponse(std::move(response)) {
    if (!isSuccess()) {
        logError("LauncherGamePatchInfoResponse error");
        return;
    }
    try {
        // Read in place: the lists may hold 100,000 entries.
        const Core::JsonContainer contents = getResponseContents();
        static const Read::Array kNone;
        for (const std::string& key : contents.keys()) {
            const auto* array = std::any_cast<Read::Array>(contents.find(key));
            const Read::Array& elements = array ? *array : kNone;
            if (key == "excludePath") {
                for (const std::any& element : elements) {
                    if (const auto* text = std::any_cast<std::string>(&element)) excludePaths_.push_back(*text);
                }
            } else if (key == "files") {
                if (elements.empty()) logError("setGamePatchInfoList error - vectorFiles size 0");
                for (const std::any& element : elements) {
                    const auto* object = std::any_cast<Read::Object>(&element);
                    if (!object) continue;
                    std::string change = Read::text(Read::at(*object, "change"));
                    std::string path = Read::text(Read::at(*object, "path"));
                    if (change == "modify") {
                        Read::Object origin = Read::object(Read::at(*object, "origin"));
                        Read::Object patch = Read::object(Read::at(*object, "patch"));
                        LauncherPatchItem item;
                        item.origin.fileHash = Read::text(Read::at(origin, "fileHash"));
                        item.origin.fileSize = getUnsignedValue(Read::at(origin, "fileSize"));
                        if (origin.count("downloadUrl")) item.origin.downloadUrl = Read::text(origin["downloadUrl"]);
                        item.patch.fileHash = Read::text(Read::at(patch, "fileHash"));
                        item.patch.downloadUrl = Read::text(Read::at(patch, "downloadUrl"));
                        item.patch.fileSize = getUnsignedValue(Read::at(patch, "fileSize"));
                        item.path = path;
                        modifyFiles_.push_back(std::move(item));
                    } else if (change == "add") {
                        LauncherFileItem item;
                        item.fileHash = Read::text(Read::at(*object, "fileHash"));
                        item.downloadUrl = Read::text(Read::at(*object, "downloadUrl"));
                        item.fileSize = getUnsignedValue(Read::at(*object, "fileSize"));
                        item.path = path;
                        addFiles_.push_back(std::move(item));
                    } else if (change == "remove") {
                        removeFiles_.push_back(path);
                    }
                }
            }
        }
    } catch (const std::out_of_range& e) {
        failParse("setGamePatchInfoList out_of_range exception: ", e);
    }
}

}  // namespace ZELK::Protocol
