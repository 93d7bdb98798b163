/*
 * Tests SafePath in two ways. isSafeRelativePath must accept only plain relative paths with
 * non-empty components split by single forward slashes. join must agree with that check and also
 * refuse any result that leaves the base through a symbolic link.
 */
#include "service/safe_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/isolated_env.h"

namespace fs = std::filesystem;
using ZELK::Service::SafePath::isSafeRelativePath;
using ZELK::Service::SafePath::join;

namespace {

struct PathCase {
    std::string path;
    bool safe;
};

class SafePathSyntax : public ::testing::TestWithParam<PathCase> {};

TEST_P(SafePathSyntax, AcceptsOnlyPlainRelativePaths) {
    const PathCase& c = GetParam();
    EXPECT_EQ(isSafeRelativePath(c.path), c.safe) << c.path;
    ZELK::TestSupport::TempDir base("safe");
    // The base is a new empty folder with no links, so only the syntax check can decide here. The
    // optional's presence must therefore match `safe` exactly.
    EXPECT_EQ(join(base.path(), c.path).has_value(), c.safe) << c.path;
}

// "a..b/c.d" and ".hidden" show that dots inside a component are allowed. Refused are: "." or ".."
// as a whole component, empty components, a trailing slash, backslashes and an embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafePathSyntax,
    ::testing::Values(PathCase{"Zelk_Launcher", true}, PathCase{"resources/html/index.html", true},
                      PathCase{"a..b/c.d", true}, PathCase{".hidden", true},
                      PathCase{"", false}, PathCase{"/etc/passwd", false}, PathCase{"..", false},
                      PathCase{"../outside", false}, PathCase{"a/../../b", false}, PathCase{"a/./b", false},
                      PathCase{".", false}, PathCase{"a//b", false}, PathCase{"a/", false},
                      PathCase{"a\\..\\b", false}, PathCase{"dir\\file", false},
                      PathCase{std::string("a\0b", 3), false}));

TEST(SafePathJoin, JoinsOntoTheBaseAsGiven) {
    ZELK::TestSupport::TempDir base("safe");
    const auto joined = join(base.path(), "sub/file.bin");
    ASSERT_TRUE(joined);
    // The result is the base joined with each component, with nothing resolved or normalised.
    EXPECT_EQ(*joined, base.path() / "sub" / "file.bin");
}

TEST(SafePathJoin, RefusesPathsThatLeaveThroughSymbolicLinks) {
    ZELK::TestSupport::TempDir root("safe");
    const fs::path base = root / "install";
    const fs::path outside = root / "outside";
    fs::create_directories(base);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, base / "escape");
    // "loop-in" is made before "inner" exists. By the time join runs, its target is inside the
    // base.
    fs::create_directory_symlink(base / "inner", base / "loop-in");
    fs::create_directories(base / "inner");
    // target.txt is never created, so this link dangles. join must still refuse it by where it
    // points.
    fs::create_symlink(outside / "target.txt", base / "file-link");

    EXPECT_FALSE(join(base, "escape/file.bin"));
    EXPECT_FALSE(join(base, "escape"));
    EXPECT_FALSE(join(base, "file-link"));
    EXPECT_TRUE(join(base, "loop-in/file.bin"));  // a link that stays inside is fine
}

TEST(SafePathJoin, ABaseReachedThroughALinkStillCounts) {
    ZELK::TestSupport::TempDir root("safe");
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "alias");
    // The base itself is a link here, so containment is checked against the resolved base and not
    // the spelling given.
    EXPECT_TRUE(join(root / "alias", "a/b.txt"));
}

TEST(SafePathJoin, ASiblingWithTheBaseAsPrefixIsOutside) {
    ZELK::TestSupport::TempDir root("safe");
    fs::create_directories(root / "game");
    fs::create_directories(root / "game2");
    fs::create_directory_symlink(root / "game2", root / "game" / "x");
    // "game2" starts with the characters "game", so a plain string-prefix test would accept this.
    // Containment must compare whole path components.
    EXPECT_FALSE(join(root / "game", "x/f"));
}

}  // namespace
