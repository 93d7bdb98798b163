#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "platform/bsdiff/bsdiff.h"
#include "platform/bsdiff/tests/bsdiff_test_util.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Platform::BsdiffTest {
namespace {

// Peak resident memory of a child process that runs `work`, in KiB, minus
// what the child had when it started.
long childPeakGrowthKiB(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        try {
            work();
        } catch (...) {
            ::_exit(255);
        }
        struct rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        const long growth = after.ru_maxrss - before.ru_maxrss;
        // The figure travels back in the exit status, in MiB (at most 254).
        ::_exit(static_cast<int>(std::min<long>(growth / 1024, 254)));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) * 1024L : -1;
}

// A 64 MiB file patched into a 64 MiB result: the patch's memory stays a
// few MiB instead of holding both files, and the result is byte-exact.
TEST(BspatchMemory, StaysSmallWhateverTheFileSize) {
    TestSupport::TempDir dir("patchmem");
    constexpr std::int64_t kSize = 64 << 20;
    {
        std::string old(static_cast<std::size_t>(kSize), '\0');
        for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 31 % 251);
        TestSupport::writeFile(dir / "old", old);
        HandPatch patch;
        patch.triples = {kSize, 0, 0};
        patch.diff = std::string(static_cast<std::size_t>(kSize), '\1');  // every byte one more
        patch.newSize = kSize;
        TestSupport::writeFile(dir / "patch", patch.build());
    }
    const long growthKiB = childPeakGrowthKiB([&] {
        bool stop = false;
        Misc::bspatch((dir / "old").string(), (dir / "new").string(), (dir / "patch").string(), stop, kSize);
    });
    ASSERT_GE(growthKiB, 0) << "the patch failed in the child";
    EXPECT_LT(growthKiB, 32 * 1024);

    std::ifstream produced(dir / "new", std::ios::binary);
    std::string piece(1 << 20, '\0');
    std::int64_t at = 0;
    while (produced.read(piece.data(), static_cast<std::streamsize>(piece.size())) || produced.gcount() > 0) {
        for (std::streamsize i = 0; i < produced.gcount(); ++i, ++at) {
            ASSERT_EQ(static_cast<unsigned char>(piece[static_cast<std::size_t>(i)]),
                      static_cast<unsigned char>(at * 31 % 251 + 1))
                << "at " << at;
        }
    }
    EXPECT_EQ(at, kSize);
}

}  // namespace
}  // namespace ZELK::Platform::BsdiffTest
