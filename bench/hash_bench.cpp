// File hash benchmark: SHA1::fromFile (the fastest path this processor has,
// and the portable path) against `sha1sum` and `openssl sha1` on the same
// generated file, read from the page cache by every contender.
//
//   hash_bench [--size-mib N] [--runs R] [--dir FOLDER]
//
// The file (1 GiB by default) goes into FOLDER (default $TMPDIR) and is
// removed at the end. Each figure is the best of R runs, in wall-clock MB/s.
// Target, reported and not asserted: no slower than `openssl sha1`, and never
// slower than `sha1sum`. The exit status is non-zero only when a digest
// differs or a contender fails.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/sha1.h"

namespace {

namespace fs = std::filesystem;

struct Options {
    std::size_t sizeMiB = 1024;
    int runs = 3;
    fs::path dir;
};

class GeneratedFile {
public:
    GeneratedFile(const fs::path& dir, std::size_t sizeMiB) : path_(dir / ("hash_bench-" + std::to_string(::getpid()))) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        std::string chunk(1 << 20, '\0');
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t m = 0; m < sizeMiB && out; ++m) {
            for (std::size_t i = 0; i < chunk.size(); i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                for (int b = 0; b < 8; ++b) chunk[i + b] = static_cast<char>(x >> (8 * b));
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        ok_ = static_cast<bool>(out.flush());
    }
    ~GeneratedFile() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    GeneratedFile(const GeneratedFile&) = delete;
    GeneratedFile& operator=(const GeneratedFile&) = delete;
    const fs::path& path() const { return path_; }
    bool ok() const { return ok_; }

private:
    fs::path path_;
    bool ok_ = false;
};

// The first 40 characters a command prints: the digest for both tools.
std::string digestFromCommand(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    const int status = ::pclose(pipe);
    if (status != 0) return {};
    // "openssl sha1" prints "SHA1(<file>)= <digest>".
    const auto eq = out.find("= ");
    if (eq != std::string::npos) out = out.substr(eq + 2);
    return out.substr(0, 40);
}

std::string hashWith(const fs::path& file, ZELK::Core::Sha1Compress::Function compress) {
    std::ifstream in(file, std::ios::binary);
    ZELK::Core::SHA1 hash(nullptr, compress);
    return hash.updateFromStream(in) ? hash.finalizeHex() : std::string();
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

Options parse(int argc, char** argv) {
    Options o;
    const char* tmp = std::getenv("TMPDIR");
    o.dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--size-mib") o.sizeMiB = std::stoul(argv[i + 1]);
        else if (name == "--runs") o.runs = std::max(1, std::stoi(argv[i + 1]));
        else if (name == "--dir") o.dir = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: hash_bench [--size-mib N] [--runs R] [--dir FOLDER]\n");
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::printf("generating %zu MiB in %s\n", options.sizeMiB, options.dir.c_str());
    GeneratedFile file(options.dir, options.sizeMiB);
    if (!file.ok()) {
        std::fprintf(stderr, "cannot write %s\n", file.path().c_str());
        return 1;
    }
    const std::string path = file.path().string();
    struct Contender {
        std::string name;
        std::function<std::string()> run;
    };
    std::vector<Contender> contenders = {
        {"SHA1::fromFile", [&] { return ZELK::Core::SHA1::fromFile(path); }},
        {"SHA1 portable path", [&] { return hashWith(file.path(), ZELK::Core::Sha1Compress::portable); }},
        {"sha1sum", [&] { return digestFromCommand("sha1sum " + quoted(file.path())); }},
        {"openssl sha1", [&] { return digestFromCommand("openssl sha1 " + quoted(file.path())); }},
    };
    std::printf("SHA extensions: %s\n", ZELK::Core::Sha1Compress::shaExtensions() ? "used" : "not on this processor");
    // One untimed pass puts the file in the page cache for everyone.
    const std::string reference = contenders.front().run();
    const double megabytes = static_cast<double>(options.sizeMiB) * 1048576.0 / 1e6;
    int failures = 0;
    for (const auto& c : contenders) {
        double best = 0;
        std::string digest;
        for (int r = 0; r < options.runs; ++r) {
            const auto start = std::chrono::steady_clock::now();
            digest = c.run();
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best = best == 0 ? s : std::min(best, s);
        }
        const bool same = !digest.empty() && digest == reference;
        if (!same) ++failures;
        std::printf("%-20s %8.0f MB/s  %6.3f s  %s\n", c.name.c_str(), megabytes / best, best,
                    same ? digest.c_str() : ("DIFFERS: " + digest).c_str());
    }
    return failures == 0 ? 0 : 1;
}
