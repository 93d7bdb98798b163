/*
 * Drives bspatch and bsdiff through blank names, missing files, hostile patch bytes, the stop flag
 * and full disks, and checks each failure's number in std::iostream_category, the text of its
 * message and what is left on disk. Most patch tests go through patchFailure, which turns a thrown
 * std::system_error into a number and message, with 0 for success. Hostile patches are built with
 * HandPatch and the helpers below and applied to a ten-byte old file. Disk-full cases run in a
 * forked child under RLIMIT_FSIZE, so the limit ends with that child.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <functional>
#include <tuple>
#include <ios>
#include <system_error>
#include <thread>

#include "platform/bsdiff/bsdiff.h"
#include "platform/bsdiff/tests/bsdiff_test_util.h"
#include "testsupport/isolated_env.h"

namespace ZELK::Platform::BsdiffTest {
namespace {

using TestSupport::readFile;
using TestSupport::TempDir;
using TestSupport::writeFile;

// 2^62: a new size far beyond any free space, and an old-position step that, added to itself,
// leaves the int64 range.
constexpr std::int64_t kHuge = std::int64_t{1} << 62;
// Target content that every failing patch must leave as it is.
const std::string kKeep = "existing target, must stay";

struct Failure {
    int number = 0;
    std::string message;
};

// Runs the patch and returns its failure; 0 means it succeeded.
// `stop` is the flag the patch reads while it runs (another thread may set it).
Failure patchFailureWithStopFlag(const std::string& oldFile, const std::string& newFile,
                                 const std::string& patchFile, bool& stop, std::int64_t expectedSize = -1) {
    // Only std::system_error becomes a Failure; any other exception reaches the test unchanged.
    try {
        if (expectedSize >= 0) {
            Misc::bspatch(oldFile, newFile, patchFile, stop, expectedSize);
        } else {
            Misc::bspatch(oldFile, newFile, patchFile, stop);
        }
        return {};
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().category(), std::iostream_category());
        return {e.code().value(), e.what()};
    }
}

Failure patchFailure(const std::string& oldFile, const std::string& newFile, const std::string& patchFile,
                     bool stopAtOnce = false, std::int64_t expectedSize = -1) {
    // Aligned so the same kind of flag can be shared through std::atomic_ref, as the threaded stop
    // test does.
    alignas(std::atomic_ref<bool>::required_alignment) bool stop = stopAtOnce;
    return patchFailureWithStopFlag(oldFile, newFile, patchFile, stop, expectedSize);
}

TEST(BspatchFailureTest, EmptyNamesFailWithOne) {
    TempDir dir;
    writeFile(dir / "old", "old");
    // A valid patch, three old bytes plus zero diff and new size 3, so only the blank name can
    // cause the failure.
    writeFile(dir / "patch", HandPatch{{3, 0, 0}, std::string(3, '\0'), "", 3}.build());
    const std::string old = dir / "old";
    const std::string out = dir / "out";
    const std::string patch = dir / "patch";
    // Each tuple blanks exactly one of the three names.
    for (const auto& [o, n, p] : {std::tuple{std::string(), out, patch}, std::tuple{old, std::string(), patch},
                                  std::tuple{old, out, std::string()}}) {
        const Failure f = patchFailure(o, n, p);
        EXPECT_EQ(f.number, 1);
        EXPECT_NE(f.message.find("filename null"), std::string::npos) << f.message;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST(BspatchFailureTest, MissingFilesNameTheFile) {
    TempDir dir;
    writeFile(dir / "old", "old");
    writeFile(dir / "patch", HandPatch{{3, 0, 0}, std::string(3, '\0'), "", 3}.build());
    struct Case {
        std::string old, out, patch;
        int number;
        std::string message;
    };
    // An absent patch fails 2 naming fopen, an absent old file 17, and an out path in a missing
    // folder 28.
    const Case cases[] = {
        {dir / "old", dir / "out", dir / "absent", 2, "fopen(" + (dir / "absent").string() + ")"},
        {dir / "absent", dir / "out", dir / "patch", 17, "Open failed :" + (dir / "absent").string()},
        {dir / "old", dir / "no/such/folder/out", dir / "patch", 28,
         "Create failed :" + (dir / "no/such/folder/out").string()},
    };
    for (const auto& c : cases) {
        const Failure f = patchFailure(c.old, c.out, c.patch);
        EXPECT_EQ(f.number, c.number) << c.message;
        EXPECT_NE(f.message.find(c.message), std::string::npos) << f.message;
    }
    // No case creates out or any other file.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"old", "patch"}));
}

TEST(BspatchFailureTest, LongNamesAreCutInTheMessage) {
    TempDir dir;
    // Over 400 characters of name, more than the 255-character message holds, so only a prefix can
    // appear.
    const std::string name = (dir / std::string(200, 'a')).string() + "/" + std::string(200, 'b');
    const Failure f = patchFailure(dir / "old", dir / "out", name);
    EXPECT_EQ(f.number, 2);
    EXPECT_NE(f.message.find("fopen(" + name.substr(0, 100)), std::string::npos);
    EXPECT_EQ(f.message.find(name), std::string::npos);
}

// One hostile patch, the failure number it must produce (0 for success), and an expected size to
// pass, or -1 to call without one.
struct HostileCase {
    const char* name;
    std::string patch;
    int number;
    std::int64_t expectedSize = -1;
};

// Lets gtest print a case by its name instead of dumping its patch bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }


std::string withLengths(std::int64_t ctrlLen, std::int64_t diffLen, std::int64_t newSize) {
    // 100 bytes stand after the header, so a control length of 101, or control plus diff of 101,
    // reaches past the end.
    return HandPatch::assemble(ctrlLen, diffLen, newSize, std::string(100, 'x'));
}

std::string negativeZeroHeader() {
    // Each offset is zero bits except the sign bit; decodeOffset reads that as 0, so the patch
    // describes an empty new file and succeeds.
    const std::string negativeZero("\0\0\0\0\0\0\0\x80", 8);
    return "BSDIFF40" + negativeZero + negativeZero + negativeZero;
}

std::string headerMagic(const std::string& magic) {
    // A valid four-byte patch whose first eight bytes are then replaced.
    std::string patch = HandPatch{{4, 0, 0}, std::string(4, '\1'), "", 4}.build();
    return patch.replace(0, 8, magic);
}

std::string corruptBzip2(std::string stream) {
    // Flips bits in every seventh byte from offset 10 on, damaging the stream after its first
    // bytes.
    for (std::size_t i = 10; i < stream.size(); i += 7) {
        stream[i] = static_cast<char>(stream[i] ^ 0x5A);
    }
    return stream;
}

// Streams laid out by hand: control, diff and extra as already compressed.
std::string streamsPatch(const std::string& control, const std::string& diff, const std::string& extra,
                         std::int64_t newSize) {
    return HandPatch::assemble(static_cast<std::int64_t>(control.size()), static_cast<std::int64_t>(diff.size()),
                               newSize, control + diff + extra);
}

std::vector<HostileCase> hostileCases() {
    const std::string emptyBz = bzip2("");
    const std::string someBytes(64, '\2');
    // Numbers group by stage: 3 header too short, 5 wrong magic, 6 bad header lengths or a new
    // size other than expected, 21 no room for the new size, 22 control stream failures, 23 to 26
    // bad x, diff, y or extra. Example: YPastNewSize copies x = 2, then y = 3 would make 5 bytes
    // against new size 4, giving 25. OldPositionPastTheLimit moves the old position 1 + 2^62 + 1 +
    // 2^62, past INT64_MAX, giving 22, while OldPositionBelowTheLimit drops below INT64_MIN on its
    // third step.
    return {
        {"Empty", "", 3},
        {"ShortHeader", std::string("BSDIFF40") + std::string(23, '\0'), 3},
        {"WrongMagic", headerMagic("BSDIFF41"), 5},
        {"OtherFormatMagic", headerMagic("BSDIFN40"), 5},
        {"NegativeCtrlLen", withLengths(-1, 10, 10), 6},
        {"NegativeDiffLen", withLengths(10, -1, 10), 6},
        {"NegativeNewSize", withLengths(10, 10, -1), 6},
        {"NegativeZeroIsZero", negativeZeroHeader(), 0},
        {"CtrlLenPastEnd", withLengths(101, 0, 10), 6},
        {"DiffLenPastEnd", withLengths(50, 51, 10), 6},
        {"LengthsOverflow", withLengths(INT64_MAX, INT64_MAX, 10), 6},
        {"HugeNewSize", HandPatch::assemble(0, 0, kHuge, ""), 21},
        {"SizeNotExpected", HandPatch{{4, 0, 0}, std::string(4, '\1'), "", 4}.build(), 6, 5},
        {"TriplesEndEarly", HandPatch{{2, 0, 0}, "ab", "", 4}.build(), 22},
        {"NoTriples", HandPatch{{}, "", "", 4}.build(), 22},
        {"CorruptControl", streamsPatch(corruptBzip2(bzip2(encodeTriples({4, 0, 0}) + someBytes)), bzip2("abcd"), emptyBz, 4), 22},
        {"ControlNotBzip2", streamsPatch(std::string(40, 'q'), bzip2("abcd"), emptyBz, 4), 22},
        {"XPastNewSize", HandPatch{{5, 0, 0}, "abcde", "", 4}.build(), 23},
        {"XHugePastNewSize", HandPatch{{INT64_MAX, 0, 0}, "", "", 4}.build(), 23},
        {"XNegative", HandPatch{{-1, 0, 0}, "", "", 4}.build(), 24},
        {"XOver31Bits", HandPatch{{std::int64_t{INT_MAX} + 1, 0, 0}, "", "", std::int64_t{INT_MAX} + 10}.build(), 24},
        {"DiffShort", HandPatch{{4, 0, 0}, "ab", "", 4}.build(), 24},
        {"DiffCorrupt", streamsPatch(bzip2(encodeTriples({64, 0, 0})), corruptBzip2(bzip2(someBytes)), emptyBz, 64), 24},
        {"YPastNewSize", HandPatch{{2, 3, 0}, "ab", "cde", 4}.build(), 25},
        {"YHugePastNewSize", HandPatch{{2, INT64_MAX, 0}, "ab", "", 4}.build(), 25},
        {"YNegative", HandPatch{{2, -2, 0}, "ab", "", 4}.build(), 26},
        {"ExtraShort", HandPatch{{2, 2, 0}, "ab", "c", 4}.build(), 26},
        {"ExtraCorrupt", streamsPatch(bzip2(encodeTriples({0, 64, 0})), emptyBz, corruptBzip2(bzip2(someBytes)), 64), 26},
        {"ExtraMissing", streamsPatch(bzip2(encodeTriples({2, 2, 0})), bzip2("ab"), "", 4), 26},
        {"OldPositionOverflow", HandPatch{{1, 0, INT64_MAX, 1, 0, INT64_MAX, 1, 0, 0}, "abc", "", 3}.build(), 22},
        {"OldPositionPastTheLimit", HandPatch{{1, 0, kHuge, 1, 0, kHuge, 1, 0, 0}, "abc", "", 3}.build(), 22},
        {"OldPositionBelowTheLimit", HandPatch{{1, 0, -kHuge, 1, 0, -kHuge, 1, 0, -kHuge, 1, 0, 0}, "abcd", "", 4}.build(), 22},
    };
}

class HostilePatchTest : public testing::TestWithParam<HostileCase> {};

// A failing patch must leave target untouched, and no case, failing or not, may leave a temporary
// file behind.
TEST_P(HostilePatchTest, FailsCleanlyAndLeavesTargetAlone) {
    TempDir dir;
    writeFile(dir / "old", "0123456789");
    writeFile(dir / "target", kKeep);
    writeFile(dir / "patch", GetParam().patch);

    const Failure f = patchFailure(dir / "old", dir / "target", dir / "patch", false, GetParam().expectedSize);
    EXPECT_EQ(f.number, GetParam().number) << f.message;
    // The one success case replaces target with empty content, so the content is checked only on
    // failure.
    if (GetParam().number != 0) {
        EXPECT_EQ(readFile(dir / "target"), kKeep);
    }
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"old", "patch", "target"}));
}

INSTANTIATE_TEST_SUITE_P(Patches, HostilePatchTest, testing::ValuesIn(hostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(BspatchFailureTest, CorruptMessagesMatchTheFormat) {
    TempDir dir;
    writeFile(dir / "old", "");
    // Wrong magic must report the exact text Corrupt patch followed by a newline.
    writeFile(dir / "patch", headerMagic("XXXXXXXX"));
    EXPECT_NE(patchFailure(dir / "old", dir / "out", dir / "patch").message.find("Corrupt patch\n"),
              std::string::npos);
}

// Old positions outside the old file are legal: those bytes come from the
// diff stream unchanged, which is how the format handles moved data.
TEST(BspatchSemanticsTest, OldPositionMayLeaveTheOldFile) {
    TempDir dir;
    writeFile(dir / "old", std::string("\x10\x20\x30\x40", 4));
    // Starts 2 before the old file, reads across its start; then far past its end.
    const HandPatch patch{{0, 1, -2, 4, 0, 1000, 2, 1, -5000},
                          std::string("\x01\x02\x03\x04\x05\x06", 6),
                          "XY",
                          8};
    // Trace: triple 1 writes extra X and moves to -2; triple 2 reads -2 and -1 outside the file,
    // giving diff 01 and 02, then 0x10+0x03 and 0x20+0x04, and moves to 1002; triple 3 is outside
    // again, giving 05 06, then Y.
    writeFile(dir / "patch", patch.build());
    bool stop = false;
    ASSERT_EQ(Misc::bspatch(dir / "old", dir / "out", dir / "patch", stop), 0);
    EXPECT_EQ(readFile(dir / "out"), std::string("X\x01\x02\x13\x24\x05\x06Y", 8));

    // As far as a 64-bit position reaches, in both directions, and back.
    const HandPatch far{{1, 0, INT64_MAX - 2, 1, 0, -INT64_MAX, 1, 0, -INT64_MAX, 1, 0, 0},
                        std::string("\x01\x02\x03\x04", 4), "", 4};
    // Reads happen at 0, INT64_MAX - 1, 0 and 1 - INT64_MAX; only the first and third are inside
    // the old file, giving 0x10+0x01 and 0x10+0x03.
    writeFile(dir / "patch", far.build());
    ASSERT_EQ(Misc::bspatch(dir / "old", dir / "out", dir / "patch", stop), 0);
    EXPECT_EQ(readFile(dir / "out"), std::string("\x11\x02\x13\x04", 4));
}

// The header's new size is checked against the target's free space before
// anything is allocated for it (a sanitizer's allocator would abort there).
TEST(BspatchFailureTest, NewSizeBeyondFreeSpaceFailsBeforeAllocating) {
    TempDir dir;
    writeFile(dir / "old", "abcd");
    struct statvfs room {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &room), 0);
    // Blocks free to unprivileged users times fragment size; the first size tried exceeds it by 1
    // GiB.
    const auto freeBytes = static_cast<std::int64_t>(room.f_bavail * room.f_frsize);
    for (const std::int64_t size : {freeBytes + (std::int64_t{1} << 30), kHuge}) {
        writeFile(dir / "patch", HandPatch::assemble(0, 0, size, ""));
        const Failure f = patchFailure(dir / "old", dir / "out", dir / "patch");
        EXPECT_EQ(f.number, 21) << size;
        // The message carries the requested size in decimal and the target path.
        EXPECT_NE(f.message.find("No space for " + std::to_string(size) + " bytes :" + (dir / "out").string()),
                  std::string::npos)
            << f.message;
    }
    // Neither size leaves an out file.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"old", "patch"}));
}

TEST(BspatchSemanticsTest, DataAfterTheLastTripleIsIgnored) {
    TempDir dir;
    writeFile(dir / "old", "abcd");
    // The first triple alone fills new size 5: four old bytes each plus 1, then one extra byte;
    // the 9, 9, 9 triple, the diff tail and '?' are never read.
    writeFile(dir / "patch", HandPatch{{4, 1, 0, 9, 9, 9}, std::string(4, '\1') + "junk", "!?", 5}.build());
    bool stop = false;
    ASSERT_EQ(Misc::bspatch(dir / "old", dir / "out", dir / "patch", stop), 0);
    EXPECT_EQ(readFile(dir / "out"), "bcde!");
}

TEST(BspatchStopTest, StopBeforeFirstTripleFailsWithHundred) {
    TempDir dir;
    writeFile(dir / "old", "abcd");
    writeFile(dir / "target", kKeep);
    writeFile(dir / "patch", HandPatch{{4, 0, 0}, std::string(4, '\1'), "", 4}.build());
    // A flag already set is seen before any triple is applied, and target keeps its content.
    const Failure f = patchFailure(dir / "old", dir / "target", dir / "patch", true);
    EXPECT_EQ(f.number, Misc::kPatchStopped);
    EXPECT_NE(f.message.find("stop patch"), std::string::npos);
    EXPECT_EQ(readFile(dir / "target"), kKeep);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"old", "patch", "target"}));
}

TEST(BspatchStopTest, EmptyNewFileNeverConsultsStop) {
    TempDir dir;
    writeFile(dir / "old", "abcd");
    writeFile(dir / "patch", HandPatch{{}, "", "", 0}.build());
    // New size 0 means no triple is processed, so the set flag has no effect and an empty out is
    // written.
    EXPECT_EQ(patchFailure(dir / "old", dir / "out", dir / "patch", true).number, 0);
    EXPECT_EQ(readFile(dir / "out"), "");
}

// The owning service sets the flag from its own thread while the patch runs.
// Whether the patch ends stopped or (had it already finished) complete, it
// never leaves a partial file.
TEST(BspatchStopTest, StopFromAnotherThreadEndsWithoutOutput) {
    TempDir dir;
    std::vector<std::int64_t> triples;
    // 50000 triples of one diff byte and one extra byte each build 100000 bytes, giving the stop a
    // long run to land in.
    for (int i = 0; i < 50000; ++i) {
        triples.insert(triples.end(), {1, 1, 0});
    }
    writeFile(dir / "old", std::string(100000, 'o'));
    writeFile(dir / "patch", HandPatch{triples, std::string(50000, '\1'), std::string(50000, 'e'), 100000}.build());
    alignas(std::atomic_ref<bool>::required_alignment) bool stop = false;
    Failure f;
    std::thread patcher([&] { f = patchFailureWithStopFlag(dir / "old", dir / "out", dir / "patch", stop); });
    // The store may come before, during or after the patch; both outcomes are accepted below.
    std::atomic_ref<bool>(stop).store(true);
    patcher.join();
    if (f.number == 0) {
        EXPECT_EQ(readFile(dir / "out").size(), 100000u);
    } else {
        EXPECT_EQ(f.number, Misc::kPatchStopped) << f.message;
        // A stopped run leaves neither out nor a temporary file.
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"old", "patch"}));
    }
}

// Runs `body` in a child process whose files may not grow past `limit`
// bytes, and returns the failure number the child exits with.
int failureUnderFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        // The exit code carries the failure number; 255 means a nonzero return and 254 any other
        // exception.
        int number = 0;
        try {
            number = body() == 0 ? 0 : 255;
        } catch (const std::system_error& e) {
            number = e.code().value();
        } catch (...) {
            number = 254;
        }
        ::_exit(number);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 when the child ended by a signal instead of exiting.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The disk fills up after `limit` bytes, for limits from nothing to one
// byte short: each run fails with a write or close failure, and neither a
// partial file nor a temporary one stays; with room enough it succeeds.
TEST(BspatchFailureTest, FullDiskLeavesNoPartialFile) {
    TempDir dir;
    // One MiB of old content with about one byte in 100 changed; this also leaves new in the
    // folder.
    const std::string newBytes = writePatchedPair(dir.path(), 1 << 20, 100, 60);
    writeFile(dir / "target", kKeep);
    const std::string old = dir / "old", target = dir / "target", patch = dir / "patch";
    const auto patchUnderLimit = [&](rlim_t limit) {
        return failureUnderFileSizeLimit(limit, [&] {
            bool stop = false;
            return Misc::bspatch(old, target, patch, stop);
        });
    };
    // Limits from nothing up to one byte short of the output.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{4096}, rlim_t{64 * 1024}, rlim_t{newBytes.size() - 1}}) {
        const int number = patchUnderLimit(limit);
        // 29 or 30, depending on whether a write or the final close hits the limit.
        EXPECT_TRUE(number == 29 || number == 30) << "limit " << limit << ": " << number;
        EXPECT_EQ(readFile(dir / "target"), kKeep);
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"new", "old", "patch", "target"}));
    }
    // A limit of exactly the new size is enough.
    EXPECT_EQ(patchUnderLimit(newBytes.size()), 0);
    EXPECT_TRUE(readFile(dir / "target") == newBytes);
}

TEST(BsdiffFailureTest, FullDiskLeavesNoPatchFile) {
    TempDir dir;
    writeFile(dir / "old", generatedContent(256 * 1024, 62));
    writeFile(dir / "new", generatedContent(256 * 1024, 63));
    const std::string old = dir / "old", neu = dir / "new", patch = dir / "patch";
    // A first run measures the full patch size; it is then removed so the folder holds only old
    // and new again.
    ASSERT_EQ(Misc::bsdiff(old, neu, dir / "reference.patch"), 0);
    const rlim_t patchSize = std::filesystem::file_size(dir / "reference.patch");
    std::filesystem::remove(dir / "reference.patch");
    const auto diffUnderLimit = [&](rlim_t limit) {
        return failureUnderFileSizeLimit(limit, [&] { return Misc::bsdiff(old, neu, patch); });
    };
    // 31 and 32 sit on either side of the 32-byte header.
    for (const rlim_t limit : {rlim_t{0}, rlim_t{31}, rlim_t{32}, rlim_t{4096}, patchSize / 2, patchSize - 1}) {
        const int number = diffUnderLimit(limit);
        // Any bsdiff failure number from 14 to 30 is accepted, as the limit is hit at different
        // steps.
        EXPECT_GE(number, 14) << "limit " << limit;
        EXPECT_LE(number, 30) << "limit " << limit;
        EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"new", "old"}));
    }
    EXPECT_EQ(diffUnderLimit(patchSize), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "patch"), patchSize);
}

TEST(BsdiffFailureTest, EmptyNamesReturnMinusOneAndCreateNothing) {
    TempDir dir;
    writeFile(dir / "old", "old");
    writeFile(dir / "new", "new");
    const std::string old = dir / "old", neu = dir / "new", patch = dir / "patch";
    // Blank names return -1 instead of throwing.
    EXPECT_EQ(Misc::bsdiff("", neu, patch), -1);
    EXPECT_EQ(Misc::bsdiff(old, "", patch), -1);
    EXPECT_EQ(Misc::bsdiff(old, neu, ""), -1);
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"new", "old"}));
}

TEST(BsdiffFailureTest, MissingFilesAreNumbered) {
    TempDir dir;
    writeFile(dir / "old", "old");
    writeFile(dir / "new", "new");
    struct Case {
        std::string old, neu, patch;
        int number;
        std::string message;
    };
    // An absent old file fails 1, an absent new file 7, a patch in a missing folder 13; the patch
    // message has no colon.
    const Case cases[] = {
        {dir / "absent", dir / "new", dir / "patch", 1, "Open failed :" + (dir / "absent").string()},
        {dir / "old", dir / "absent", dir / "patch", 7, "Open failed :" + (dir / "absent").string()},
        {dir / "old", dir / "new", dir / "none/patch", 13, "Open failed " + (dir / "none/patch").string()},
    };
    for (const auto& c : cases) {
        try {
            Misc::bsdiff(c.old, c.neu, c.patch);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.number) << e.what();
            EXPECT_EQ(e.code().category(), std::iostream_category());
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"new", "old"}));
}

}  // namespace
}  // namespace ZELK::Platform::BsdiffTest
