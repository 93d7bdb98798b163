/*
 * Checks the patch format against the reference bsdiff and bspatch programs in both directions:
 * the reference bspatch must apply patches our bsdiff writes, our bspatch must apply patches the
 * reference bsdiff writes, and for ordinary content both diffs must give identical bytes.
 * CompatFixture builds the old and new files from each CompatCase in a fresh temporary folder
 * before every test, and skips (or fails on CI) when either program is not executable. runProgram
 * starts the programs directly, with no shell. A hand-built patch with far out-of-range old
 * positions checks that applying follows the reference.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "platform/bsdiff/bsdiff.h"
#include "platform/bsdiff/tests/bsdiff_test_util.h"
#include "testsupport/isolated_env.h"

extern char** environ;

namespace ZELK::Platform::BsdiffTest {
namespace {

using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

// Debian's bsdiff package serves as the reference for the format.
constexpr const char* kReferenceDiff = "/usr/bin/bsdiff";
constexpr const char* kReferencePatch = "/usr/bin/bspatch";

// Returns the program's exit status, or -1 when it could not be started or did not exit normally,
// as when a signal killed it. argv points into `args`, so those strings must outlive the call.
int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // posix_spawn needs the argument array to end with a null pointer; argv[0] is used as the
    // path, with no PATH search.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    // A death by signal has no exit status, so it reports -1 just like a failed start.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// `neu` gets the old content, so a case can derive the new file from it by editing or moving
// blocks.
struct CompatCase {
    const char* name;
    std::function<std::string()> old;
    std::function<std::string(const std::string&)> neu;
};

// Lets gtest print a parameter by its name instead of dumping the raw bytes of its std::function
// members.
void PrintTo(const CompatCase& c, std::ostream* os) { *os << c.name; }


class CompatFixture : public testing::TestWithParam<CompatCase> {
protected:
    void SetUp() override {
        if (::access(kReferenceDiff, X_OK) != 0 || ::access(kReferencePatch, X_OK) != 0) {
            // CI installs them (scripts/install-deps.sh): there a missing one
            // is a broken machine, not a reason to pass without the check.
            const char* ci = std::getenv("CI");
            // A set but empty CI variable counts as not on CI.
            if (ci != nullptr && *ci != '\0') {
                FAIL() << "reference programs " << kReferenceDiff << " and " << kReferencePatch
                       << " are missing on CI; scripts/install-deps.sh installs the 'bsdiff' package";
            }
            // FAIL() returns from SetUp, so this skip is only reached off CI.
            GTEST_SKIP() << "reference programs " << kReferenceDiff << " and " << kReferencePatch
                         << " are missing; install the 'bsdiff' package (scripts/install-deps.sh)";
        }
        // The content is built only after the program check, so a skipped test never generates it.
        oldBytes_ = GetParam().old();
        newBytes_ = GetParam().neu(oldBytes_);
        writeFile(dir_ / "old", oldBytes_);
        writeFile(dir_ / "new", newBytes_);
    }

    // Each test gets its own fixture and so its own folder; file names never clash between cases.
    TempDir dir_;
    std::string oldBytes_;
    std::string newBytes_;
};

// The reference diff cannot map empty files, so cases with an empty side
// only check that the reference applies our patches.
class ReferenceAppliesOursTest : public CompatFixture {};
class ReferenceDiffTest : public CompatFixture {};

TEST_P(ReferenceAppliesOursTest, OurPatchAppliesWithReference) {
    ASSERT_EQ(Misc::bsdiff(dir_ / "old", dir_ / "new", dir_ / "ours.patch"), 0);
    // The reference bspatch takes its arguments in the order old, new, patch.
    ASSERT_EQ(runProgram({kReferencePatch, dir_ / "old", dir_ / "out", dir_ / "ours.patch"}), 0);
    EXPECT_TRUE(readFile(dir_ / "out") == newBytes_);
}

TEST_P(ReferenceDiffTest, ReferencePatchAppliesWithOurs) {
    ASSERT_EQ(runProgram({kReferenceDiff, dir_ / "old", dir_ / "new", dir_ / "theirs.patch"}), 0);
    bool stop = false;
    ASSERT_EQ(Misc::bspatch(dir_ / "old", dir_ / "out", dir_ / "theirs.patch", stop), 0);
    EXPECT_TRUE(readFile(dir_ / "out") == newBytes_);
}

// Same match search, same triples, same bzip2 settings: the same bytes. A
// difference means the diff drifted from the format's reference behaviour.
TEST_P(ReferenceDiffTest, PatchesEqualReferenceByteForByte) {
    ASSERT_EQ(Misc::bsdiff(dir_ / "old", dir_ / "new", dir_ / "ours.patch"), 0);
    ASSERT_EQ(runProgram({kReferenceDiff, dir_ / "old", dir_ / "new", dir_ / "theirs.patch"}), 0);
    // Whole-file comparison: any difference in a header offset, a triple or the bzip2 output
    // fails.
    EXPECT_TRUE(readFile(dir_ / "ours.patch") == readFile(dir_ / "theirs.patch"));
}

const CompatCase kEmptySideCases[] = {
    {"EmptyOld", [] { return std::string(); }, [](const std::string&) { return generatedContent(40000, 40); }},
    {"EmptyNew", [] { return generatedContent(40000, 41); }, [](const std::string&) { return std::string(); }},
};

// BlocksMoved rotates the old content by 300000 bytes, so every new byte exists in the old file,
// but at another position.
const CompatCase kContentCases[] = {
    {"Unrelated", [] { return generatedContent(150000, 42); },
     [](const std::string&) { return generatedContent(150000, 43); }},
    {"SmallEdits", [] { return generatedContent(3 << 20, 44); },
     [](const std::string& old) { return editedCopy(old, 300, 45); }},
    {"BlocksMoved", [] { return generatedContent(500000, 46); },
     [](const std::string& old) { return old.substr(300000) + old.substr(0, 300000); }},
};

// Appends the case name to each test, giving names like
// Contents/ReferenceDiffTest.PatchesEqualReferenceByteForByte/SmallEdits.
std::string caseName(const testing::TestParamInfo<CompatCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EmptySide, ReferenceAppliesOursTest, testing::ValuesIn(kEmptySideCases), caseName);
INSTANTIATE_TEST_SUITE_P(Contents, ReferenceAppliesOursTest, testing::ValuesIn(kContentCases), caseName);
INSTANTIATE_TEST_SUITE_P(Contents, ReferenceDiffTest, testing::ValuesIn(kContentCases), caseName);

// Old positions anywhere a 64-bit position reaches, far outside the old file:
// the reference applies such a patch, and so do we, to the same bytes.
TEST(ReferenceSemanticsTest, FarOldPositionsApplyAsTheReferenceDoes) {
    // Needs only the reference bspatch, and skips without it even when CI is set.
    if (::access(kReferencePatch, X_OK) != 0) GTEST_SKIP() << kReferencePatch << " is missing";
    TempDir dir;
    writeFile(dir / "old", generatedContent(1000, 47));
    constexpr std::int64_t kFar = std::int64_t{1} << 62;
    // Each triple is diff length, extra length and old-position seek; 10+10+5+20+10 gives the 55
    // new bytes, from 50 diff bytes and the 5 "extra" bytes. The old position runs 10, 2^62+20,
    // then -480 (20 bytes read there), 2^62-460, and finally 440, where the last 10 bytes fall
    // inside the 1000-byte old file.
    writeFile(dir / "patch", HandPatch{{10, 0, kFar, 10, 5, -kFar - 500, 20, 0, kFar, 0, 0, -kFar + 900, 10, 0, 0},
                                       generatedContent(50, 48), "extra", 55}
                                 .build());
    ASSERT_EQ(runProgram({kReferencePatch, dir / "old", dir / "theirs", dir / "patch"}), 0);
    bool stop = false;
    ASSERT_EQ(Misc::bspatch(dir / "old", dir / "ours", dir / "patch", stop), 0);
    EXPECT_TRUE(readFile(dir / "ours") == readFile(dir / "theirs"));
}

}  // namespace
}  // namespace ZELK::Platform::BsdiffTest
