/*
 * Tests the SHA1 hasher against well-known vectors, the system sha1sum tool and the library digest
 * from CryptoUtil. Sha1PathTest repeats checks for each compression function and skips the
 * SHA-extension one when the processor lacks it. Other tests cover reuse after finalizeHex, empty
 * text for things that aren't regular files, and the abort flag. They also cover streams that stop
 * or fail part way, and several threads hashing one file at once.
 */
#include "core/sha1.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <thread>

#include <gtest/gtest.h>

#include "core/crypto_util.h"
#include "testsupport/isolated_env.h"

namespace fs = std::filesystem;

namespace ZELK::Core {
namespace {

// 1 MiB, used for file and stream sizes around the hasher's read size.
constexpr std::size_t kMiB = 1 << 20;

// The digest the system's own sha1sum tool gives for the file.
std::string sha1sumOf(const fs::path& file) {
    const std::string command = "sha1sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // A popen failure returns text that can't equal any digest, so the comparison fails visibly.
    if (pipe == nullptr) return "popen failed";
    char digest[41] = {};
    // sha1sum prints the 40 hex digits first, so reading 40 bytes takes just the digest.
    const std::size_t n = std::fread(digest, 1, 40, pipe);
    ::pclose(pipe);
    return std::string(digest, n);
}

std::string patterned(std::size_t size) {
    std::string data(size, '\0');
    // Byte i is (i*31 + i/251) & 0xFF; for i=300 that is 9301 & 0xFF = 85. The i/251 term keeps
    // the pattern from repeating every 256 bytes.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    return data;
}

std::string lower(std::string s) {
    // The unsigned char cast keeps tolower defined for bytes above 127; CryptoUtil's hex is
    // lowered before being compared.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Standard SHA-1 vectors: empty input, a one-block message, a 56-byte message that needs two
// blocks, and a million 'a's.
const std::pair<std::string, std::string> kKnownVectors[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Sha1Test, KnownVectors) {
    TestSupport::TempDir dir;
    for (const auto& [data, digest] : kKnownVectors) {
        TestSupport::writeFile(dir / "f", data);
        EXPECT_EQ(SHA1::fromFile((dir / "f").string()), digest) << data.size();
    }
}

// Every compression path on the same vectors: the processor's SHA extensions
// (where it has them) and the portable one that runs everywhere else.
struct CompressPath {
    const char* name;
    // Null when this processor lacks the extensions; SetUp then skips the run.
    Sha1Compress::Function function;
};

// Lets gtest print the parameter by its name in failure messages.
void PrintTo(const CompressPath& path, std::ostream* os) { *os << path.name; }

class Sha1PathTest : public testing::TestWithParam<CompressPath> {
protected:
    void SetUp() override {
        if (GetParam().function == nullptr) GTEST_SKIP() << "this processor has no SHA extensions";
    }
    std::string digestOf(const std::string& data, std::size_t piece) const {
        // A null first argument means no abort flag; the second picks the compression function.
        SHA1 hash(nullptr, GetParam().function);
        // Feeds the data in pieces of the given size with a shorter last piece; 100 bytes in
        // pieces of 37 go as 37, 37, 26.
        for (std::size_t i = 0; i < data.size(); i += piece) {
            hash.update(data.data() + i, std::min(piece, data.size() - i));
        }
        return hash.finalizeHex();
    }
};

TEST_P(Sha1PathTest, KnownVectorsInOneAndInUnevenPieces) {
    for (const auto& [data, digest] : kKnownVectors) {
        // One piece holding all the data; for the empty vector the loop makes no update call at
        // all.
        EXPECT_EQ(digestOf(data, std::max<std::size_t>(data.size(), 1)), digest) << data.size();
        EXPECT_EQ(digestOf(data, 37), digest) << data.size();
    }
}

TEST_P(Sha1PathTest, PaddingBoundariesMatchAnotherImplementation) {
    // 55 bytes is the longest message whose padding fits in one 64-byte block and 56 needs a
    // second; 119 and 120 repeat that edge one block later.
    for (std::size_t size : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 4096 + 3}) {
        const std::string data = patterned(size);
        EXPECT_EQ(digestOf(data, size), lower(CryptoUtil::digestHex("SHA-1", data.data(), data.size()))) << size;
    }
}

TEST_P(Sha1PathTest, FileLargerThanOneReadMatchesSha1sum) {
    TestSupport::TempDir dir;
    const fs::path file = dir / "f";
    // 2 MiB + 70 bytes takes more than one read, so updateFromStream must carry state across
    // reads.
    TestSupport::writeFile(file, patterned(2 * kMiB + 70));
    std::ifstream in(file, std::ios::binary);
    SHA1 hash(nullptr, GetParam().function);
    ASSERT_TRUE(hash.updateFromStream(in));
    EXPECT_EQ(hash.finalizeHex(), sha1sumOf(file));
}

// Test names come from the name field, giving for example
// Paths/Sha1PathTest.KnownVectorsInOneAndInUnevenPieces/Portable.
INSTANTIATE_TEST_SUITE_P(Paths, Sha1PathTest,
                         testing::Values(CompressPath{"Portable", Sha1Compress::portable},
                                         CompressPath{"ShaExtensions", Sha1Compress::shaExtensions()}),
                         [](const testing::TestParamInfo<CompressPath>& info) { return info.param.name; });

// Padding boundaries and the 1 MiB read boundary, against sha1sum and
// against the library digest of the same bytes.
TEST(Sha1Test, MatchesSha1sumAcrossBoundaries) {
    TestSupport::TempDir dir;
    const std::size_t sizes[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, kMiB - 1, kMiB, kMiB + 1, 2 * kMiB + 70};
    for (std::size_t size : sizes) {
        const std::string data = patterned(size);
        // Names like f1048576 keep each size in its own file.
        const fs::path file = dir / std::string(1, 'f').append(std::to_string(size));
        TestSupport::writeFile(file, data);
        const std::string digest = SHA1::fromFile(file.string());
        EXPECT_EQ(digest, sha1sumOf(file)) << size;
        EXPECT_EQ(digest, lower(CryptoUtil::digestHex("SHA-1", data.data(), data.size()))) << size;
    }
}

TEST(Sha1Test, FinalizeResetsForReuse) {
    SHA1 hash;
    hash.update("xyz", 3);
    // The digest of "xyz" is dropped. The next check shows finalizeHex reset the state, since
    // "abc" alone must give its known digest.
    hash.finalizeHex();
    hash.update("abc", 3);
    EXPECT_EQ(hash.finalizeHex(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Fed in uneven pieces, the digest is the same as in one piece.
    const std::string data = patterned(1000);
    for (std::size_t i = 0; i < data.size(); i += 37) hash.update(data.data() + i, std::min<std::size_t>(37, data.size() - i));
    EXPECT_EQ(hash.finalizeHex(), lower(CryptoUtil::digestHex("SHA-1", data.data(), data.size())));
}

TEST(Sha1Test, NonFilesGiveEmptyText) {
    TestSupport::TempDir dir;
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "absent", dir / "dangling");
    // A folder, a missing path and a dangling link each give empty text.
    for (const fs::path& p : {dir / "sub", dir / "absent", dir / "dangling"}) {
        EXPECT_EQ(SHA1::fromFile(p.string()), "") << p;
    }
    TestSupport::writeFile(dir / "f", "abc");
    fs::create_symlink(dir / "f", dir / "link");
    // A link to a real file is followed and the target is hashed.
    EXPECT_EQ(SHA1::fromFile((dir / "link").string()), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1Test, AbortFlag) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "f", "abc");
    const std::string path = (dir / "f").string();
    std::atomic<bool> flag{true};
    // A set flag, passed by reference or by pointer, makes fromFile give empty text; a clear flag
    // or a null pointer gives the normal digest.
    EXPECT_EQ(SHA1::fromFile(path, flag), "");
    EXPECT_EQ(SHA1::fromFile(path, &flag), "");
    flag = false;
    EXPECT_EQ(SHA1::fromFile(path, flag), SHA1::fromFile(path));
    EXPECT_EQ(SHA1::fromFile(path, nullptr), SHA1::fromFile(path));
}

// Serves `total` bytes; after `failAfter` bytes it either sets a flag (a stop
// from another party) or fails the read as a device error would.
class ScriptedBuffer : public std::streambuf {
public:
    ScriptedBuffer(std::size_t total, std::size_t failAfter, std::atomic<bool>* stopFlag)
        : chunk_(64 * 1024, 'z'), total_(total), failAfter_(failAfter), stopFlag_(stopFlag) {}

protected:
    int_type underflow() override {
        // Each call serves the same 64 KiB of 'z', the last one shorter, until total is reached.
        if (served_ >= total_) return traits_type::eof();
        // Once failAfter bytes are served, the next call either throws or sets the flag and still
        // serves its chunk, so the stop becomes visible only after a completed read.
        if (served_ >= failAfter_) {
            if (stopFlag_ == nullptr) throw std::ios_base::failure("read error");
            stopFlag_->store(true);
        }
        const std::size_t n = std::min(chunk_.size(), total_ - served_);
        served_ += n;
        setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    std::string chunk_;
    std::size_t total_, served_ = 0, failAfter_;
    std::atomic<bool>* stopFlag_;
};

TEST(Sha1Test, StopFromAnotherPartyEndsAfterCurrentRead) {
    std::atomic<bool> stop{false};
    // An 8 MiB stream whose flag is set after 1 MiB; the hasher sees it and returns false instead
    // of reading to the end.
    ScriptedBuffer buffer(8 * kMiB, kMiB, &stop);
    std::istream in(&buffer);
    SHA1 hash(&stop);
    EXPECT_FALSE(hash.updateFromStream(in));
}

TEST(Sha1Test, ReadErrorPartWayIsNotADigest) {
    // The read throws once 1 MiB + 4096 bytes are served; updateFromStream returns false rather
    // than letting the exception out.
    ScriptedBuffer buffer(4 * kMiB, kMiB + 4096, nullptr);
    std::istream in(&buffer);
    SHA1 hash;
    EXPECT_FALSE(hash.updateFromStream(in));
}

TEST(Sha1Test, ConcurrentHashesAgree) {
    TestSupport::TempDir dir;
    TestSupport::writeFile(dir / "f", patterned(3 * kMiB + 5));
    const std::string path = (dir / "f").string();
    const std::string expected = sha1sumOf(path);
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    // Four threads make separate fromFile calls on the same 3 MiB + 5 byte file, and each result
    // must equal sha1sum's.
    for (std::size_t i = 0; i < results.size(); ++i) threads.emplace_back([&, i] { results[i] = SHA1::fromFile(path); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace ZELK::Core
