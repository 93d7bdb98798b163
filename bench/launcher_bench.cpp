// Launcher benchmark: the game install, a two-step patch chain and the
// verification of an installed game, each against the plain tools that do
// the same work.
//
//   launcher_bench [--files N] [--mib M] [--dir FOLDER]
//
//  - install: the multi-file downloader fetching every file of a generated
//    game (N files, M MiB in all) from the stand-in server on loopback, with
//    its hash checks, against `curl --parallel --parallel-max 5` fetching the
//    same files, over HTTPS (the system's CA bundle plus the server's CA:
//    a bundle of system size) and over HTTP; each side is a whole process of
//    its own (this program started again with --install-child), timed with
//    its CPU time and peak memory, the previous output deleted untimed;
//  - patch: the multi-file patcher running two version steps, against
//    Debian's `bspatch` applied file by file;
//  - verify: SHA-1 checks of every installed file by the patcher's verify
//    entries, against `sha1sum` over the same files.
// Targets (reported, not asserted): install and patch no slower than the
// tools, verify at least 0.9x of sha1sum's throughput. The exit status is
// non-zero only when a run fails or produces a wrong file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/sha1.h"
#include "devserver/testing/devserver_process.h"
#include "platform/bsdiff/bsdiff.h"
#include "protocol/launcher_network.h"
#include "protocol/server_addresses.h"
#include "service/multi_file_downloader.h"
#include "service/multi_file_patcher.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ZELK;

struct Options {
    int files = 300;
    std::size_t mib = 300;
    fs::path dir;
};

struct Measurement {
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Usage {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

double cpuSecondsOf(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Usage runProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, secondsSince(start), cpuSecondsOf(usage),
            usage.ru_maxrss / 1024.0};
}

// Runs `args` through this program started again with --measure, whose own
// child starts with that small process's memory: a child of this (large)
// process would carry this process's peak into its own figure.
Usage runMeasured(const std::string& self, const fs::path& figures, std::vector<std::string> args) {
    args.insert(args.begin(), {self, "--measure", figures.string()});
    Usage usage = runProcess(args);
    std::ifstream in(figures);
    long peakKiB = 0;
    if (!(in >> usage.cpuSeconds >> peakKiB)) return {};
    usage.peakMiB = peakKiB / 1024.0;
    return usage;
}

// --measure FILE COMMAND...: runs COMMAND and writes its CPU seconds and
// peak resident KiB into FILE; the exit status is 0 when COMMAND succeeded.
int measureChild(char** argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[3], argv + 3);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return 1;
    std::ofstream(argv[2]) << cpuSecondsOf(usage) << " " << usage.ru_maxrss << "\n";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

Measurement runTool(const std::vector<std::string>& args) {
    const Usage usage = runProcess(args);
    return {usage.ok, usage.seconds, usage.peakMiB};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Program-like content: a limited vocabulary of words, so patches stay small.
std::string makeContent(std::size_t size, std::mt19937_64& random) {
    static const char* words[] = {"mov ", "add ", "jmp ", "call ", "ret ", "push ", "pop ", "cmp ", "\x01\x02\x03\x04"};
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        out += words[random() % 9];
        if (random() % 7 == 0) out += std::to_string(random() % 100000);
    }
    out.resize(size);
    return out;
}

// A few percent of the bytes changed in place, some text inserted.
std::string changeContent(std::string text, std::mt19937_64& random) {
    for (std::size_t i = 0; i < text.size() / 40; ++i) text[random() % text.size()] = static_cast<char>(random());
    text.insert(random() % text.size(), "inserted by the newer version");
    return text;
}

void report(const char* what, const Measurement& ours, const Measurement& tool, double mib, const char* toolName) {
    std::printf("%-8s ours %7.2f s (%7.1f MiB/s)   %-10s %7.2f s (%7.1f MiB/s)   speed ratio %.2fx\n", what,
                ours.seconds, mib / ours.seconds, toolName, tool.seconds, mib / tool.seconds,
                tool.seconds / ours.seconds);
}

}  // namespace

// The install of one run as a process of its own: the list from `base`,
// every file into `folder`.
int installChild(const std::string& base, const std::string& folder) {
    Protocol::ServerAddresses addresses;
    addresses.webBaseOverride = base;
    Protocol::ServerAddresses::replace(addresses);
    auto response = Service::LauncherNetwork().requestGameInfo("1001", "1.0.0")->getResponse();
    if (!response || !response->isSuccess()) return 2;
    std::vector<Service::DownloadFileEntry> entries;
    for (const auto& item : response->getFiles()) entries.emplace_back(item, 1);
    Service::MultiFileDownloader downloader(folder, entries, std::make_shared<Service::FileDownloadPercentageCalculator>());
    return downloader.start().get() == Service::MultiFileDownloader::Completed ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--install-child") return installChild(argv[2], argv[3]);
    if (argc >= 4 && std::string(argv[1]) == "--measure") return measureChild(argv);
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--files") options.files = std::atoi(argv[i + 1]);
        if (name == "--mib") options.mib = static_cast<std::size_t>(std::atoll(argv[i + 1]));
        if (name == "--dir") options.dir = argv[i + 1];
    }
    if (options.dir.empty()) options.dir = fs::temp_directory_path() / "launcher_bench";
    fs::remove_all(options.dir);
    const fs::path source = options.dir / "source";
    const fs::path app = source / "apps/1001/1.0.0";
    std::mt19937_64 random(42);

    // ---- a generated game ---------------------------------------------------
    const std::size_t average = options.mib * 1024 * 1024 / static_cast<std::size_t>(options.files);
    std::vector<std::string> paths;
    for (int i = 0; i < options.files; ++i) {
        const std::string path = "data/pack" + std::to_string(i / 50) + "/file" + std::to_string(i) + ".bin";
        writeBytes(app / path, makeContent(average / 2 + random() % average, random));
        paths.push_back(path);
    }
    writeBytes(app / "bin/game", "#!/bin/sh\n");
    writeBytes(app / "icon.png", "icon");
    writeBytes(app / "meta.json", R"({"launch": "bin/game", "icon": "icon.png"})");
    writeBytes(source / "launcher/1.0.0/readme.txt", "launcher");
    std::vector<std::string> contentTool = {(fs::path(argv[0]).parent_path() / "devserver_content").string(),
                                            "--source", source.string(), "--out", (options.dir / "content").string()};
    if (!runTool(contentTool).ok) {
        std::fprintf(stderr, "launcher_bench: the content could not be built\n");
        return 1;
    }

    // ---- install ---------------------------------------------------------------
    DevServer::Testing::DevServerProcess server({options.dir / "content", "", {}, fs::path(argv[0]).parent_path() / "devserver"});
    // A CA bundle of the system's size that also trusts the stand-in server.
    const fs::path bundle = options.dir / "bundle.pem";
    writeBytes(bundle, readBytes("/etc/ssl/certs/ca-certificates.crt") + readBytes(server.caFile()));
    const fs::path settings = options.dir / "settings.json";
    writeBytes(settings, "{\"http\": {\"caBundle\": \"" + bundle.string() + "\"}}");
    ::setenv("ZELK_SETTINGS", settings.c_str(), 1);

    Protocol::ServerAddresses addresses;
    addresses.webBaseOverride = server.plainBaseUrl();
    Protocol::ServerAddresses::replace(addresses);
    auto plainList = Service::LauncherNetwork().requestGameInfo("1001", "1.0.0")->getResponse()->getFiles();
    double totalMiB = 0;
    for (const auto& item : plainList) totalMiB += item.fileSize / (1024.0 * 1024.0);
    const fs::path installed = options.dir / "installed";
    bool installsOk = true;
    for (const std::string& base : {server.baseUrl(), server.plainBaseUrl()}) {
        const bool tls = base.rfind("https", 0) == 0;
        fs::remove_all(installed);
        const fs::path figures = options.dir / "figures.txt";
        const Usage ours = runMeasured(argv[0], figures, {argv[0], "--install-child", base, installed.string()});
        std::ofstream config(options.dir / "curl.cfg");
        for (const auto& item : plainList) {
            std::string url = item.downloadUrl;
            url.replace(0, server.plainBaseUrl().size(), base);
            config << "url = \"" << url << "\"\noutput = \"" << (options.dir / "curl" / item.path).string() << "\"\n";
        }
        config.close();
        fs::remove_all(options.dir / "curl");
        std::vector<std::string> curlArgs = {"/usr/bin/curl", "--silent", "--no-progress-meter", "--fail",
                                             "--create-dirs", "--parallel", "--parallel-max", "5",
                                             "-K", (options.dir / "curl.cfg").string()};
        if (tls) curlArgs.insert(curlArgs.begin() + 1, {"--cacert", bundle.string()});
        const Usage curl = runMeasured(argv[0], figures, curlArgs);
        const char* what = tls ? "https" : "http";
        std::printf("install %-5s ours %6.2f s (%7.1f MiB/s) cpu %6.2f s peak %6.1f MiB | curl %6.2f s (%7.1f MiB/s) "
                    "cpu %6.2f s peak %6.1f MiB | speed ratio %.2fx\n",
                    what, ours.seconds, totalMiB / ours.seconds, ours.cpuSeconds, ours.peakMiB, curl.seconds,
                    totalMiB / curl.seconds, curl.cpuSeconds, curl.peakMiB, curl.seconds / ours.seconds);
        installsOk = installsOk && ours.ok && curl.ok;
    }
    if (!installsOk) return 1;
    fs::remove_all(options.dir / "curl");

    // ---- patch: two version steps over a third of the files ------------------
    const fs::path work = options.dir / "work";
    const fs::path toolCopy = options.dir / "tool";
    std::vector<std::vector<Service::PatchFileEntry>> steps(2);
    std::vector<std::vector<std::array<std::string, 3>>> toolSteps(2);  // old, new, patch
    double patchedMiB = 0;
    fs::copy(installed, toolCopy, fs::copy_options::recursive);
    for (std::size_t i = 0; i < paths.size(); i += 3) {
        std::string content = readBytes(installed / paths[i]);
        for (int step = 0; step < 2; ++step) {
            const std::string next = changeContent(content, random);
            const fs::path stepWork = work / std::to_string(step);
            writeBytes(options.dir / "next.bin", next);
            writeBytes(options.dir / "prev.bin", content);
            fs::create_directories((stepWork / paths[i]).parent_path());
            Platform::Misc::bsdiff((options.dir / "prev.bin").string(), (options.dir / "next.bin").string(),
                                   (stepWork / (paths[i] + "_patch")).string());
            fs::copy_file(stepWork / (paths[i] + "_patch"), stepWork / (paths[i] + "_toolpatch"));
            Service::PatchFileEntry entry;
            entry.type = Service::Modify;
            entry.path = paths[i];
            Core::SHA1 hash;
            hash.update(next.data(), next.size());
            entry.fileHash = hash.finalizeHex();
            entry.fileSize = static_cast<uint32_t>(next.size());
            steps[step].push_back(entry);
            toolSteps[step].push_back({(toolCopy / paths[i]).string(), (toolCopy / paths[i]).string(),
                                       (stepWork / (paths[i] + "_toolpatch")).string()});
            patchedMiB += next.size() / (1024.0 * 1024.0);
            content = next;
        }
    }
    const auto patchStart = Clock::now();
    bool patched = true;
    for (int step = 0; step < 2; ++step) {
        Service::MultiFilePatcher patcher(installed.string(), (work / std::to_string(step)).string() + "/", steps[step],
                                          std::make_shared<Service::FilePatchPercentageCalculator>(0), "a", "b");
        patched = patched && patcher.start().get() == Service::MultiFilePatcher::Completed;
    }
    Measurement oursPatch{patched, secondsSince(patchStart), 0};
    const auto toolStart = Clock::now();
    bool toolPatched = true;
    for (const auto& step : toolSteps) {
        for (const auto& file : step) toolPatched = toolPatched && runTool({"/usr/bin/bspatch", file[0], file[1], file[2]}).ok;
    }
    Measurement toolPatch{toolPatched, secondsSince(toolStart), 0};
    report("patch", oursPatch, toolPatch, patchedMiB, "bspatch");
    if (!patched || !toolPatched) return 1;

    // ---- verify ------------------------------------------------------------------
    std::vector<Service::PatchFileEntry> verify;
    std::vector<std::string> sha1sum = {"/usr/bin/sha1sum"};
    for (const auto& entry : fs::recursive_directory_iterator(installed)) {
        if (!entry.is_regular_file()) continue;
        const std::string relative = fs::relative(entry.path(), installed).string();
        sha1sum.push_back(entry.path().string());
        verify.emplace_back(Service::Verify, relative, Core::SHA1::fromFile(entry.path().string()),
                            static_cast<uint32_t>(entry.file_size()), "");
    }
    const auto verifyStart = Clock::now();
    Service::MultiFilePatcher verifier(installed.string(), (work / "v").string() + "/", verify,
                                       std::make_shared<Service::FilePatchPercentageCalculator>(0), "b", "b");
    Measurement oursVerify{verifier.start().get() == Service::MultiFilePatcher::Completed, secondsSince(verifyStart), 0};
    Measurement toolVerify = runTool(sha1sum);
    double verifiedMiB = 0;
    for (const auto& entry : verify) verifiedMiB += entry.fileSize / (1024.0 * 1024.0);
    report("verify", oursVerify, toolVerify, verifiedMiB, "sha1sum");
    fs::remove_all(options.dir);
    return oursVerify.ok && toolVerify.ok ? 0 : 1;
}
