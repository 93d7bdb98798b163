/*
 * For each RoundTripCase, diffs old against new with Misc::bsdiff, checks the patch header, and
 * applies the patch with Misc::bspatch twice, without and with the expected new size, requiring
 * identical bytes and no leftover files. The cases cover empty sides, identical and unrelated
 * content, a truncated and an extended file, rotated blocks, periodic and zero-filled data and a
 * several-MiB file. Separate tests check that small edits give small patches, that patching a file
 * onto itself keeps its permission bits, and that relative paths resolve against the working
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/bsdiff/bsdiff.h"
#include "platform/bsdiff/patch_format.h"
#include "platform/bsdiff/tests/bsdiff_test_util.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Platform::BsdiffTest {
namespace {

using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

struct RoundTripCase {
    const char* name;
    std::function<std::string()> old;
    std::function<std::string(const std::string& old)> neu;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }


// Appends whole copies of `unit` until at least `size` bytes, then cuts the last one short:
// repeated(8, "abc") gives "abcabcab".
std::string repeated(std::size_t size, const std::string& unit) {
    std::string out;
    while (out.size() < size) {
        out += unit;
    }
    out.resize(size);
    return out;
}

class RoundTripTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, PatchRebuildsNewFileExactly) {
    TempDir dir;
    const std::string oldBytes = GetParam().old();
    const std::string newBytes = GetParam().neu(oldBytes);
    writeFile(dir / "old", oldBytes);
    writeFile(dir / "new", newBytes);

    ASSERT_EQ(Misc::bsdiff(dir / "old", dir / "new", dir / "patch"), 0);
    const std::string patch = readFile(dir / "patch");
    // The header is 32 bytes: hasMagic reads it from the start, and three offsets follow at bytes
    // 8, 16 and 24.
    ASSERT_GE(patch.size(), 32u);
    const auto* header = reinterpret_cast<const std::uint8_t*>(patch.data());
    EXPECT_TRUE(BsdiffFormat::hasMagic(header));
    // The offset at byte 24 must equal the new file's size, including 0 for the EmptyNew and
    // BothEmpty cases.
    EXPECT_EQ(BsdiffFormat::decodeOffset(header + 24), static_cast<std::int64_t>(newBytes.size()));
    // The offsets at bytes 8 and 16 are the lengths of the blocks after the header; together with
    // the 32 header bytes they must stay below the patch size, which leaves at least one byte for
    // a third block.
    EXPECT_LT(BsdiffFormat::decodeOffset(header + 8) + BsdiffFormat::decodeOffset(header + 16) + 32,
              static_cast<std::int64_t>(patch.size()));

    bool stop = false;
    ASSERT_EQ(Misc::bspatch(dir / "old", dir / "rebuilt", dir / "patch", stop), 0);
    EXPECT_TRUE(readFile(dir / "rebuilt") == newBytes);
    // This second run passes the expected new size, writing to a separate name so both results
    // appear in the folder listing below.
    ASSERT_EQ(Misc::bspatch(dir / "old", dir / "checked", dir / "patch", stop,
                            static_cast<std::int64_t>(newBytes.size())),
              0);
    EXPECT_TRUE(readFile(dir / "checked") == newBytes);
    // No temporary files stay behind.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"checked", "new", "old", "patch", "rebuilt"}));
}

// Periodic prepends 1000 'x' bytes and appends a partial period; AllZeros puts the zero run twice
// around ten 0x01 bytes, so the diff has many equal-length matches to choose from.
INSTANTIATE_TEST_SUITE_P(
    Contents, RoundTripTest,
    testing::Values(
        RoundTripCase{"BothEmpty", [] { return std::string(); }, [](const std::string&) { return std::string(); }},
        RoundTripCase{"EmptyOld", [] { return std::string(); },
                      [](const std::string&) { return generatedContent(50000, 2); }},
        RoundTripCase{"EmptyNew", [] { return generatedContent(50000, 3); },
                      [](const std::string&) { return std::string(); }},
        RoundTripCase{"Identical", [] { return generatedContent(300000, 4); },
                      [](const std::string& old) { return old; }},
        RoundTripCase{"OneByte", [] { return std::string("a"); }, [](const std::string&) { return std::string("b"); }},
        RoundTripCase{"Unrelated", [] { return generatedContent(200000, 5); },
                      [](const std::string&) { return generatedContent(180000, 6); }},
        RoundTripCase{"SmallEdits", [] { return generatedContent(400000, 7); },
                      [](const std::string& old) { return editedCopy(old, 500, 8); }},
        RoundTripCase{"NewIsPrefixOfOld", [] { return generatedContent(100000, 9); },
                      [](const std::string& old) { return old.substr(0, 60000); }},
        RoundTripCase{"NewExtendsOld", [] { return generatedContent(100000, 10); },
                      [](const std::string& old) { return old + generatedContent(30000, 11); }},
        RoundTripCase{"BlocksMoved", [] { return generatedContent(200000, 12); },
                      [](const std::string& old) { return old.substr(120000) + old.substr(0, 120000); }},
        RoundTripCase{"Periodic", [] { return repeated(300000, "abcabd"); },
                      [](const std::string& old) { return repeated(1000, "x") + old + "abc"; }},
        RoundTripCase{"AllZeros", [] { return std::string(200000, '\0'); },
                      [](const std::string& old) { return old + std::string(10, '\1') + old; }},
        RoundTripCase{"SeveralMiB", [] { return generatedContent(6 << 20, 13); },
                      [](const std::string& old) { return editedCopy(old, 200, 14); }}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(RoundTripTest, SmallChangesGiveSmallPatches) {
    TempDir dir;
    // The pair that writePatchedPair writes from 2 MiB of content must diff to a patch under 64
    // KiB.
    writePatchedPair(dir.path(), 2 << 20, 5000, 20);
    EXPECT_LT(readFile(dir / "patch").size(), 64u * 1024);
}

TEST(RoundTripTest, PatchesInPlaceAndKeepsPermissions) {
    TempDir dir;
    const std::string oldBytes = generatedContent(100000, 30);
    const std::string newBytes = editedCopy(oldBytes, 100, 31);
    writeFile(dir / "game", oldBytes);
    writeFile(dir / "new", newBytes);
    ASSERT_EQ(Misc::bsdiff(dir / "game", dir / "new", dir / "patch"), 0);
    // The mode is set after the diff and before the patch, so the 0750 checked below can only come
    // from the old file.
    ASSERT_EQ(::chmod((dir / "game").c_str(), 0750), 0);

    bool stop = false;
    // Old and output are the same path: the result replaces "game" and must keep its mode.
    ASSERT_EQ(Misc::bspatch(dir / "game", dir / "game", dir / "patch", stop), 0);
    EXPECT_TRUE(readFile(dir / "game") == newBytes);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "game").c_str(), &info), 0);
    // Masks to the permission, setuid, setgid and sticky bits, dropping the file type bits.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
}

TEST(RoundTripTest, RelativeNamesWork) {
    TempDir dir;
    // The working directory is process-wide; it is saved here so it can be restored for later
    // tests.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    writeFile("old", "hello old world");
    writeFile("new", "hello new world!");
    bool stop = false;
    EXPECT_EQ(Misc::bsdiff("old", "new", "patch"), 0);
    EXPECT_EQ(Misc::bspatch("old", "out", "patch", stop), 0);
    // The checks above are EXPECTs, which do not return, so this restore always runs; the final
    // read then uses the absolute path.
    std::filesystem::current_path(previous);
    EXPECT_EQ(readFile(dir / "out"), "hello new world!");
}

}  // namespace
}  // namespace ZELK::Platform::BsdiffTest
