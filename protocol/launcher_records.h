#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::Protocol {

// One file of a server file list.
struct LauncherFileItem {
    std::string downloadUrl;
    uint32_t fileSize = 0;  // unsigned byte count, at most 4294967295
    std::string fileHash;   // SHA-1 as the server gives it
    std::string path;
};

// One downloadable version of a file.
struct LauncherFileSource {
    std::string downloadUrl;
    uint32_t fileSize = 0;
    std::string fileHash;
};

// One modified file of a patch list: the patch to apply and the whole new
// file whose size and hash the patched file must have.
struct LauncherPatchItem {
    LauncherFileSource patch;
    LauncherFileSource origin;
    std::string path;
};

}  // namespace ZELK::Protocol

namespace ZELK::Core {

// The promotion images of a game. Not synchronised.
class LauncherGamePromotionInfo {
public:
    struct Image {
        std::string link;
        std::string image_src;
    };
    void addImage(std::string link, std::string imageSrc) { images_.push_back({std::move(link), std::move(imageSrc)}); }
    std::vector<Image> getImageList() const { return images_; }

private:
    std::vector<Image> images_;
};

}  // namespace ZELK::Core
