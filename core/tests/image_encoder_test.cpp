/*
 * Checks encodeImageToBase64 and ZELKImage::toBase64, which turn an OpenImageIO buffer into Base64
 * text in the format picked by the image's extension. The round-trip test builds one 5×3 RGB image
 * and encodes it. It decodes the Base64 back to bytes, reopens them from memory with OpenImageIO
 * under the same extension, and compares format name, size, channel count and pixels. Other tests
 * check the PNG leading bytes, that every failure case shown throws instead of returning text, and
 * that encoding leaves the working folder empty.
 */
#include "core/image_encoder.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include "core/string_util.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Core {
namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 3;

// A small RGB image whose every pixel differs, smooth enough for JPEG.
OIIO::ImageBuf makeImage() {
    // Each channel's divisor equals the largest value of its numerator (x up to 4, y up to 2, x+y
    // up to 6), so values span exactly 0 to 1 without clipping; pixel (2,1) gives 0.5, 0.5, 0.5.
    OIIO::ImageBuf image(OIIO::ImageSpec(kWidth, kHeight, 3, OIIO::TypeDesc::UINT8));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float pixel[3] = {x / 4.0f, y / 2.0f, (x + y) / 6.0f};
            image.setpixel(x, y, pixel);
        }
    }
    return image;
}

std::shared_ptr<ZELKImage> makeZelkImage(const std::string& extension) {
    auto image = std::make_shared<ZELKImage>();
    image->extension = extension;
    image->image = makeImage();
    return image;
}

struct Decoded {
    std::string format;
    OIIO::ImageSpec layout;
    std::vector<unsigned char> pixels;
};

Decoded decode(const std::vector<unsigned char>& bytes, const std::string& extension) {
    // IOMemReader lets ImageInput read the encoded bytes straight from memory; the made-up file
    // name only carries the extension that OpenImageIO uses to choose a reader.
    OIIO::Filesystem::IOMemReader reader(bytes.data(), bytes.size());
    auto input = OIIO::ImageInput::open("decoded." + extension, nullptr, &reader);
    if (!input) throw std::runtime_error("decode: " + OIIO::geterror(true));
    Decoded result{input->format_name(), input->spec(), {}};
    // Reading as UINT8 needs one byte per channel per pixel: 5 × 3 × 3 = 45 bytes for the test
    // image.
    result.pixels.resize(result.layout.image_pixels() * result.layout.nchannels);
    // Reads subimage 0, mip level 0, channels 0 up to nchannels, converted to UINT8.
    if (!input->read_image(0, 0, 0, result.layout.nchannels, OIIO::TypeDesc::UINT8, result.pixels.data()))
        throw std::runtime_error("decode: " + input->geterror());
    return result;
}

std::vector<unsigned char> originalPixels() {
    std::vector<unsigned char> pixels(kWidth * kHeight * 3);
    // Reads the freshly made image back as bytes, the reference that lossless formats must match
    // exactly.
    makeImage().get_pixels(OIIO::ROI::All(), OIIO::TypeDesc::UINT8, pixels.data());
    return pixels;
}

TEST(ImageEncoder, ExtensionSelectsFormatAndImageRoundTrips) {
    struct Case {
        const char* extension;
        const char* format;
        bool lossless;
    };
    // "jpg" and "jpeg" both select JPEG, and "tif" yields the format name "tiff"; only JPEG is
    // checked loosely.
    const Case cases[] = {{"png", "png", true}, {"jpg", "jpeg", false}, {"jpeg", "jpeg", false},
                          {"bmp", "bmp", true}, {"tif", "tiff", true}};
    const std::vector<unsigned char> original = originalPixels();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.extension);
        const std::string text = encodeImageToBase64(makeZelkImage(k.extension));
        // The text must be one unbroken line and padded to a multiple of 4, as plain Base64
        // without line wrapping.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(text.size() % 4, 0u);

        const Decoded decoded = decode(StringUtil::base64DecodeVector(text), k.extension);
        EXPECT_EQ(decoded.format, k.format);
        EXPECT_EQ(decoded.layout.width, kWidth);
        EXPECT_EQ(decoded.layout.height, kHeight);
        ASSERT_EQ(decoded.layout.nchannels, 3);
        ASSERT_EQ(decoded.pixels.size(), original.size());
        if (k.lossless) {
            EXPECT_EQ(decoded.pixels, original);
        } else {
            // Chroma subsampling smears single pixels; the picture as a whole
            // must still be the same one.
            double difference = 0;
            for (std::size_t i = 0; i < original.size(); ++i)
                difference += std::abs(int(decoded.pixels[i]) - int(original[i]));
            // Mean absolute difference per channel value on the 0 to 255 scale must stay under 24.
            EXPECT_LT(difference / original.size(), 24.0);
        }
    }
}

TEST(ImageEncoder, PngStartsWithItsSignature) {
    // Goes through the member toBase64 instead of the free function.
    const auto bytes = StringUtil::base64DecodeVector(makeZelkImage("png")->toBase64());
    const std::vector<unsigned char> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(bytes.size(), signature.size());
    // Only the leading bytes are compared; what follows them is not checked here.
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes.begin()));
}

// Every failure is an exception: no empty or partial text is handed back as
// an image.
TEST(ImageEncoder, FailuresThrow) {
    struct Case {
        const char* name;
        const char* extension;
        OIIO::ImageSpec layout;
        bool initialised;
    };
    // Each case fails at a different point: an extension that selects no writer, a channel count
    // PNG refuses, a zero-sized layout, and a buffer that was never given a layout.
    const Case cases[] = {
        {"unknown extension", "xyz", OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8), true},
        {"empty extension", "", OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8), true},
        {"channels the format refuses", "png", OIIO::ImageSpec(2, 2, 5, OIIO::TypeDesc::UINT8), true},
        {"zero size", "png", OIIO::ImageSpec(0, 0, 3, OIIO::TypeDesc::UINT8), true},
        {"no pixels at all", "png", OIIO::ImageSpec(), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto image = std::make_shared<ZELKImage>();
        image->extension = k.extension;
        // reset gives the buffer the case's layout; the uninitialised case keeps the
        // default-constructed buffer.
        if (k.initialised) image->image.reset(k.layout);
        EXPECT_THROW(encodeImageToBase64(image), std::runtime_error);
    }
    // A null image is std::invalid_argument, separate from the runtime_error that encoding
    // failures raise.
    EXPECT_THROW(encodeImageToBase64(nullptr), std::invalid_argument);
}

TEST(ImageEncoder, WritesNoFile) {
    TestSupport::TempDir dir;
    const auto previous = std::filesystem::current_path();
    // Running inside an empty temporary folder makes any file written under a relative name show
    // up there; the old folder is restored before the checks so later tests run where they expect.
    std::filesystem::current_path(dir.path());
    const std::string text = makeZelkImage("png")->toBase64();
    std::filesystem::current_path(previous);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace ZELK::Core
