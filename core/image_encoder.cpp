/*
 * Encodes an image in memory by handing an OpenImageIO writer a proxy that appends every byte to a
 * vector. It checks open, write and close in turn and stops at the first failure. It then refuses
 * empty output and returns the bytes as base64.
 */
#include "core/image_encoder.h"

#include <stdexcept>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "core/string_util.h"

namespace ZELK::Core {
namespace {

// The message reads like "encode image write temp.png: detail", with "no detail" when the library
// gave none.
[[noreturn]] void fail(const std::string& step, const std::string& fileName, std::string detail) {
    if (detail.empty()) detail = "no detail";
    throw std::runtime_error("encode image " + step + " " + fileName + ": " + detail);
}

}  // namespace

std::string ZELKImage::toBase64() const {
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput proxy(bytes);
    // Names no real file: the proxy receives every byte; the extension picks
    // the output plug-in.
    const std::string fileName = "temp." + extension;

    // Null when no plug-in serves the extension; the error text then comes from OpenImageIO's
    // global error.
    auto writer = OIIO::ImageOutput::create(fileName, &proxy, "");
    if (!writer) throw std::runtime_error(OIIO::geterror(true));

    if (!writer->open(fileName, image.spec(), OIIO::ImageOutput::Create))
        fail("open", fileName, writer->geterror());
    if (!image.write(writer.get())) {
        std::string detail = image.geterror();
        // The image buffer's own error comes first, and the writer's is used only when that is
        // empty.
        if (detail.empty()) detail = writer->geterror();
        fail("write", fileName, detail);
    }
    if (!writer->close()) fail("close", fileName, writer->geterror());
    writer.reset();
    // Output that is empty is refused even when every step reported success.
    if (bytes.empty()) fail("output", fileName, "encoder produced no bytes");

    return StringUtil::base64Encode(bytes);
}

std::string encodeImageToBase64(const std::shared_ptr<ZELKImage>& image) {
    // A null pointer is refused before it is dereferenced.
    if (!image) throw std::invalid_argument("encode image: no image given");
    return image->toBase64();
}

}  // namespace ZELK::Core
