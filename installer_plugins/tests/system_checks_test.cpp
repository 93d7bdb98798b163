// The uninstaller plug-in's process check against real processes and its
// bitmap check on generated image files.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer_plugins/jqv_uninstaller.h"
#include "installer_plugins/tests/plugin_test_support.h"
#include "testsupport/isolated_env.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace ZELK::PluginTest {
namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

bool isRunning(const std::string& name) {
    return uninstaller().get<decltype(IsRunningProcess)>("IsRunningProcess")(name.c_str());
}

bool isBitmap(const std::string& path) {
    return uninstaller().get<decltype(IsBitmapImageFile)>("IsBitmapImageFile")(path.c_str());
}

// A copy of sleep(1) running under its own executable name until ended.
class NamedChild {
public:
    // Copies /bin/sleep under `name`, so the process runs from an executable with that name.
    // owner_all replaces the permissions with read, write and execute for the owner.
    NamedChild(const fs::path& folder, const std::string& name) : image_(folder / name) {
        fs::copy_file("/bin/sleep", image_);
        fs::permissions(image_, fs::perms::owner_all);
        char* argv[] = {const_cast<char*>(image_.c_str()), const_cast<char*>("300"), nullptr};
        // posix_spawn takes the full path, with no PATH search. On failure pid_ goes back to -1,
        // so started() is false and end() does nothing.
        if (::posix_spawn(&pid_, image_.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~NamedChild() { end(); }
    NamedChild(const NamedChild&) = delete;
    NamedChild& operator=(const NamedChild&) = delete;

    bool started() const { return pid_ > 0; }
    const fs::path& image() const { return image_; }

    // Kills and reaps the child, so it is gone from the process list.
    void end() {
        // endChild also reaps the child, so checks made right after end() no longer find it.
        endChild(pid_, SIGKILL);
        pid_ = -1;
    }

private:
    fs::path image_;
    pid_t pid_ = -1;
};

TEST(ProcessCheck, FindsARunningProcessByItsExecutableName) {
    TestSupport::TempDir folder("proc");
    // The test's own pid in the name keeps concurrent runs from finding each other's child.
    const std::string name = "GameProc_" + std::to_string(::getpid()) + ".exe";
    std::string upper = name;
    // The uppercase copy checks that matching ignores case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    NamedChild child(folder.path(), name);
    ASSERT_TRUE(child.started());

    struct Case {
        std::string asked;
        bool found;
    };
    // Per these cases, quote characters are ignored, a full path does not match, and the name must
    // match whole. substr(0, size - 4) drops ".exe".
    const std::vector<Case> cases = {
        {name, true},
        {upper, true},
        {"\"" + upper + "\"", true},
        {"\"Game\"Proc_" + std::to_string(::getpid()) + ".exe", true},
        {child.image().string(), false},  // with its folder
        {name.substr(0, name.size() - 4), false},
        {name + "x", false},
        {"", false},
        {"\"\"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isRunning(c.asked), c.found) << c.asked;

    child.end();
    // Both spellings must now be absent.
    EXPECT_FALSE(isRunning(name));
    EXPECT_FALSE(isRunning(upper));
}

struct BitmapCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool bitmap;
};

void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }


// width * height * 3 RGB bytes with value i * 7 modulo 256; for example, i = 37 gives 259, stored
// as 3.
std::vector<unsigned char> pixels(int width, int height) {
    std::vector<unsigned char> data(static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
    return data;
}

void writeBytes(const std::string& path, const std::string& bytes) { TestSupport::writeFile(path, bytes); }

class BitmapCheck : public testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapCheck, TellsBitmapsApart) {
    TestSupport::TempDir folder("img");
    const std::string path = (folder / "image").string();
    // An ASSERT inside a make lambda returns only from the lambda, so the exists check catches a
    // file that was not written.
    GetParam().make(path);
    ASSERT_TRUE(fs::exists(path));
    CaptureStderr();
    EXPECT_EQ(isBitmap(path), GetParam().bitmap);
    // No existing file, bitmap or not, may produce a message.
    EXPECT_EQ(GetCapturedStderr(), "");
}

// Stride 12 for the PNG is 4 pixels × 3 bytes per row; 90 is the JPEG quality. Among the
// handwritten files, 13 bytes after an uppercase "BM" start fail and 14 pass.
INSTANTIATE_TEST_SUITE_P(
    Images, BitmapCheck,
    testing::Values(
        BitmapCase{"Bmp", [](const std::string& p) { ASSERT_TRUE(stbi_write_bmp(p.c_str(), 4, 3, 3, pixels(4, 3).data())); },
                   true},
        BitmapCase{"OnePixelBmp",
                   [](const std::string& p) { ASSERT_TRUE(stbi_write_bmp(p.c_str(), 1, 1, 3, pixels(1, 1).data())); }, true},
        BitmapCase{"Png", [](const std::string& p) { ASSERT_TRUE(stbi_write_png(p.c_str(), 4, 3, 3, pixels(4, 3).data(), 12)); },
                   false},
        BitmapCase{"Jpeg",
                   [](const std::string& p) { ASSERT_TRUE(stbi_write_jpg(p.c_str(), 4, 3, 3, pixels(4, 3).data(), 90)); },
                   false},
        BitmapCase{"Tga", [](const std::string& p) { ASSERT_TRUE(stbi_write_tga(p.c_str(), 4, 3, 3, pixels(4, 3).data())); },
                   false},
        BitmapCase{"OnlyTheLetters", [](const std::string& p) { writeBytes(p, "BM"); }, false},
        BitmapCase{"ThirteenBytes", [](const std::string& p) { writeBytes(p, "BM" + std::string(11, '\0')); }, false},
        BitmapCase{"FourteenBytes", [](const std::string& p) { writeBytes(p, "BM" + std::string(12, '\0')); }, true},
        BitmapCase{"LettersSwapped", [](const std::string& p) { writeBytes(p, "MB" + std::string(40, '\0')); }, false},
        BitmapCase{"LowerCase", [](const std::string& p) { writeBytes(p, "bm" + std::string(40, '\0')); }, false},
        BitmapCase{"Empty", [](const std::string& p) { writeBytes(p, ""); }, false}),
    [](const testing::TestParamInfo<BitmapCase>& info) { return info.param.name; });

TEST(BitmapCheckFile, MissingFileOrFolderIsNoBitmap) {
    TestSupport::TempDir folder("img");
    const std::string missing = (folder / "missing.bmp").string();
    CaptureStderr();
    EXPECT_FALSE(isBitmap(missing));
    // The exact message text, with no space after the colon, is part of the check.
    EXPECT_EQ(GetCapturedStderr(), "Fail to open the file:" + missing + "\n");

    // A directory is also no bitmap; its message is not checked.
    EXPECT_FALSE(isBitmap(folder.path().string()));
}

}  // namespace
}  // namespace ZELK::PluginTest
