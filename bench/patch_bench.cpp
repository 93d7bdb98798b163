// Patch benchmark: our bsdiff/bspatch against the reference programs of
// Debian's bsdiff package, on one generated old/new pair (tens of MiB, a few
// percent changed). Each side runs in a child process of its own, so time
// and peak memory (wait4's ru_maxrss) cover exactly one operation.
//
//   patch_bench [--size-mib N] [--change-permille P] [--runs R] [--dir FOLDER]
//
// Targets, reported and not asserted: our bspatch no slower than the
// reference, our bsdiff within 1.25x of it, our patches no larger. The exit
// status is non-zero only when a rebuilt file is wrong or a run fails.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/bsdiff/bsdiff.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Fixed paths of the reference programs; main checks that both are executable before generating
// any data, and exits with 2 otherwise.
constexpr const char* kReferenceDiff = "/usr/bin/bsdiff";
constexpr const char* kReferencePatch = "/usr/bin/bspatch";

// Command-line settings: by default a 32 MiB old file with 30 permille (3%) of it changed,
// measured once, in a fresh temporary folder when dir stays empty.
struct Options {
    std::size_t sizeMiB = 32;
    std::size_t changePermille = 30;
    int runs = 1;
    fs::path dir;
};

// Figures for one child process; ok stays false unless the child was spawned, reaped and exited
// with status 0.
struct Measurement {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// Program-like content: instruction-sized words from a limited vocabulary,
// tables of little-endian addresses, and stretches of text.
std::string makeOld(std::size_t size, std::mt19937_64& random) {
    // A vocabulary of 4096 random words of 1 to 12 bytes, reused across the file so the word runs
    // repeat and give the diff matches to find.
    std::vector<std::string> words;
    for (int w = 0; w < 4096; ++w) {
        std::string word(1 + random() % 12, '\0');
        for (char& c : word) {
            c = static_cast<char>(random() % 256);
        }
        words.push_back(word);
    }
    std::string out;
    // Each block can run past size, so the loop overshoots before the final resize; the reserve
    // leaves room for that last block.
    out.reserve(size + 4096);
    while (out.size() < size) {
        // Of eight outcomes, one is an address table, one is text and six are word runs.
        switch (random() % 8) {
            case 0: {  // address table
                // Addresses rise by 16 to 79 each step and are appended as four bytes in host byte
                // order.
                std::uint32_t address = static_cast<std::uint32_t>(random());
                for (int i = 0; i < 64; ++i) {
                    address += 16 + static_cast<std::uint32_t>(random() % 64);
                    out.append(reinterpret_cast<const char*>(&address), 4);
                }
                break;
            }
            case 1: {  // text
                static const char* const text[] = {"error: ", "file ", "not found ", "update ", "patch ", "\n"};
                for (int i = 0; i < 40; ++i) {
                    out += text[random() % 6];
                }
                break;
            }
            default:
                for (int i = 0; i < 32; ++i) {
                    out += words[random() % words.size()];
                }
        }
    }
    // Trims the final block's overshoot so the file is exactly size bytes.
    out.resize(size);
    return out;
}

// A new version: code shifted by inserted and removed blocks, scattered byte
// changes (as relocated addresses would give) and some new content.
std::string makeNew(const std::string& old, std::size_t permille, std::mt19937_64& random) {
    std::string out = old;
    // Every change is charged against this byte budget, e.g. 33554432 bytes (32 MiB) at 30
    // permille gives 1006632 bytes of inserts, erases and flips.
    const std::size_t budget = old.size() * permille / 1000;
    std::size_t spent = 0;
    while (spent < budget) {
        // The position is drawn against the current length, so later edits land in content already
        // shifted by earlier ones.
        const std::size_t at = random() % out.size();
        // Half the draws insert or erase 64 to 4159 bytes; the other half flip up to 64 bytes
        // spaced 37 apart.
        switch (random() % 4) {
            case 0: {
                const std::size_t n = 64 + random() % 4096;
                std::string block(n, '\0');
                for (char& c : block) {
                    c = static_cast<char>(random() % 256);
                }
                out.insert(at, block);
                spent += n;
                break;
            }
            case 1: {
                // Clamped so an erase near the end stops at the end of the string; the clamped
                // count is what is charged to the budget.
                const std::size_t n = std::min<std::size_t>(64 + random() % 4096, out.size() - at);
                out.erase(at, n);
                spent += n;
                break;
            }
            default:
                // Stops once the budget is reached. XOR with 1 to 255 always alters the byte, and
                // the modulo wraps positions past the end back to the front.
                for (int i = 0; i < 64 && spent < budget; ++i) {
                    out[(at + i * 37) % out.size()] ^= static_cast<char>(1 + random() % 255);
                    ++spent;
                }
        }
    }
    return out;
}

// Truncates any previous file; the stream state is checked after the write, so a failed open or
// write throws.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

bool sameContent(const fs::path& a, const fs::path& b) {
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    // The four-iterator std::equal also returns false when the two files differ in length.
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

// Spawns args[0] with the strings as its argument vector and waits for it; a failed spawn or wait
// returns a Measurement with ok false.
Measurement run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    // The null entry ends the argument list, as posix_spawn requires.
    argv.push_back(nullptr);
    Measurement m;
    // The clock starts before the spawn, so process creation counts toward wall time.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return m;
    }
    int status = 0;
    rusage usage{};
    // wait4 returns this one child's resource usage, which is why each operation runs in a process
    // of its own.
    if (wait4(pid, &status, 0, &usage) != pid) {
        return m;
    }
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // CPU time is user plus system time, e.g. 1 s 600000 us plus 0 s 500000 us gives 1 + 1.1 = 2.1
    // s.
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A child killed by a signal and one exiting non-zero both count as failure.
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Best of `runs` by wall time; a failed run fails the whole figure.
Measurement best(const std::vector<std::string>& args, int runs) {
    Measurement result;
    for (int i = 0; i < runs; ++i) {
        const Measurement m = run(args);
        if (!m.ok) {
            return m;
        }
        // The first run seeds the result and later runs replace it only when faster, so CPU and
        // memory come from the fastest run, not from their own minima.
        if (i == 0 || m.wallSeconds < result.wallSeconds) {
            result = m;
        }
    }
    return result;
}

// Child-process entry: one operation of ours, nothing else in the process.
int runOurs(const std::string& op, const char* a, const char* b, const char* c) {
    try {
        // Any op other than --child-diff is treated as a patch; main passes only the two child
        // options here.
        if (op == "--child-diff") {
            return ZELK::Platform::Misc::bsdiff(a, b, c) == 0 ? 0 : 1;
        }
        // bspatch takes this flag by reference; it starts false and nothing here sets it.
        bool stop = false;
        return ZELK::Platform::Misc::bspatch(a, b, c, stop) == 0 ? 0 : 1;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "%s failed (%d): %s\n", op.c_str(), e.code().value(), e.what());
        return 1;
    }
}

// A failed measurement prints FAILED in place of its figures; the columns match the header printed
// in main.
void printRow(const char* side, const char* step, const Measurement& m, const std::string& extra) {
    if (!m.ok) {
        std::printf("%-10s %-8s %10s\n", side, step, "FAILED");
        return;
    }
    std::printf("%-10s %-8s %9.2fs %9.2fs %10.1f  %s\n", side, step, m.wallSeconds, m.cpuSeconds, m.peakMiB,
                extra.c_str());
}

double ratio(const Measurement& ours, const Measurement& theirs) {
    // Returns 0 instead of dividing by zero when the reference's wall time is 0.
    return theirs.wallSeconds > 0 ? ours.wallSeconds / theirs.wallSeconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Child entry: main spawns this same executable with --child-diff or --child-patch and three
    // paths, so our operation runs in a process of its own.
    if (argc == 5 && (std::strcmp(argv[1], "--child-diff") == 0 || std::strcmp(argv[1], "--child-patch") == 0)) {
        return runOurs(argv[1], argv[2], argv[3], argv[4]);
    }
    Options options;
    // Options come in key/value pairs; a trailing key without a value is ignored, and an unknown
    // key exits with 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--size-mib") {
            options.sizeMiB = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (key == "--change-permille") {
            options.changePermille = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (key == "--runs") {
            // Values below 1 are raised to 1, so best always makes at least one run.
            options.runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (key == "--dir") {
            options.dir = argv[i + 1];
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (::access(kReferenceDiff, X_OK) != 0 || ::access(kReferencePatch, X_OK) != 0) {
        std::fprintf(stderr, "reference programs missing: install Debian's 'bsdiff' package\n");
        return 2;
    }
    // Without --dir, a fresh temporary folder is made and removed at the end; a folder given by
    // --dir is kept.
    const bool ownDir = options.dir.empty();
    if (ownDir) {
        // mkdtemp rewrites the XXXXXX in place, which is why a writable string is passed through
        // data().
        std::string pattern = (fs::temp_directory_path() / "patch_bench.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        options.dir = pattern;
    }
    fs::create_directories(options.dir);
    const fs::path dir = options.dir;
    // The path of this executable, used to spawn our own child operations.
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    // A fixed seed, so the same options always produce the same old and new files.
    std::mt19937_64 random(20240601);
    {
        // sizeMiB << 20 converts MiB to bytes, e.g. 32 << 20 = 33554432; the block frees the
        // in-memory copy before any measurement.
        const std::string old = makeOld(options.sizeMiB << 20, random);
        writeFile(dir / "old", old);
        writeFile(dir / "new", makeNew(old, options.changePermille, random));
    }
    const auto oldSize = fs::file_size(dir / "old");
    const auto newSize = fs::file_size(dir / "new");
    // The changed share printed is the requested permille divided by 10, not a measured figure.
    std::printf("old %.1f MiB, new %.1f MiB, about %.1f%% changed, best of %d run(s)\n\n",
                static_cast<double>(oldSize) / 1048576.0, static_cast<double>(newSize) / 1048576.0,
                static_cast<double>(options.changePermille) / 10.0, options.runs);

    const std::string d = dir.string();
    // Arguments follow the reference programs' order: bsdiff old new patch, and bspatch old output
    // patch.
    const Measurement oursDiff = best({self, "--child-diff", d + "/old", d + "/new", d + "/ours.patch"}, options.runs);
    const Measurement refDiff = best({kReferenceDiff, d + "/old", d + "/new", d + "/ref.patch"}, options.runs);
    // Our bspatch is timed on the reference's patch, so both bspatch rows apply the same input;
    // our own patch is checked below.
    const Measurement oursPatch =
        best({self, "--child-patch", d + "/old", d + "/ours.out", d + "/ref.patch"}, options.runs);
    const Measurement refPatch = best({kReferencePatch, d + "/old", d + "/ref.out", d + "/ref.patch"}, options.runs);

    // Sizes and rebuilds are checked only when all four operations succeeded; otherwise both sizes
    // stay 0 and the result counts as wrong.
    bool correct = oursDiff.ok && refDiff.ok && oursPatch.ok && refPatch.ok;
    std::uintmax_t oursBytes = 0;
    std::uintmax_t refBytes = 0;
    if (correct) {
        oursBytes = fs::file_size(dir / "ours.patch");
        refBytes = fs::file_size(dir / "ref.patch");
        // Cross-check: the reference applies our patch, and both rebuilds match.
        const Measurement cross = run({kReferencePatch, d + "/old", d + "/cross.out", d + "/ours.patch"});
        // All three rebuilds must equal new: ours from the reference patch, the reference's from
        // its own patch, and the reference's from ours.
        correct = cross.ok && sameContent(dir / "ours.out", dir / "new") && sameContent(dir / "ref.out", dir / "new") &&
                  sameContent(dir / "cross.out", dir / "new");
    }

    std::printf("%-10s %-8s %10s %10s %10s  %s\n", "side", "step", "wall", "cpu", "peak MiB", "patch bytes");
    printRow("ours", "bsdiff", oursDiff, std::to_string(oursBytes));
    printRow("reference", "bsdiff", refDiff, std::to_string(refBytes));
    printRow("ours", "bspatch", oursPatch, "");
    printRow("reference", "bspatch", refPatch, "");
    std::printf("\nbsdiff  time ours/reference: %.2f (target <= 1.25)\n", ratio(oursDiff, refDiff));
    std::printf("bspatch time ours/reference: %.2f (target <= 1.00)\n", ratio(oursPatch, refPatch));
    std::printf("patch size ours/reference:   %.4f (target <= 1.00)\n",
                refBytes > 0 ? static_cast<double>(oursBytes) / static_cast<double>(refBytes) : 0.0);
    std::printf("rebuilt files: %s\n", correct ? "identical to new" : "WRONG OR MISSING");

    // Only a folder this run created is removed, and any removal error is ignored.
    if (ownDir) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // The exit status reflects only failures and correctness; missing a speed or size target never
    // changes it.
    return correct ? 0 : 1;
}
