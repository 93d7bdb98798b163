#pragma once

#include <memory>
#include <string>

#include <OpenImageIO/imagebuf.h>

namespace ZELK::Core {

// A picture handed to native code by a view model, with the file format it is
// to be sent to a page in.
struct ZELKImage {
    // File extension without the dot (png, jpg, ...); it selects the encoder.
    std::string extension;
    OIIO::ImageBuf image;

    // Base64 text (standard alphabet, "=" padding, no line breaks) of the image
    // encoded as a file of `extension`'s format, built in memory; no file is
    // written. Throws std::runtime_error when no encoder serves the extension
    // or the encoder fails to open, write or close; never returns a partial or
    // empty image as success.
    std::string toBase64() const;
};

// The image's toBase64. Throws std::invalid_argument on a null image.
std::string encodeImageToBase64(const std::shared_ptr<ZELKImage>& image);

}  // namespace ZELK::Core
