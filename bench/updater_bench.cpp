// The updater's figures, run by hand: (1) its whole road with nothing to
// update, from process start to the launcher's start, against the stand-in
// server on loopback (median of several runs; the launcher is a stand-in
// that records its start and ends the updater); (2) the manifest's full scan
// of a launcher folder of a few hundred files against `sha1sum` over the
// same files; (3) the hand-over's move of staged files into place.
// Everything happens in a private home under TMPDIR.
//
// usage: updater_bench [road runs (default 9)] [scan files (default 400)] [staged files (default 20000)]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/launcher_logger.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "devserver/content_builder.h"
#include "devserver/testing/devserver_process.h"
#include "platform/process_spawn_linux.h"
#include "service/launcher_file_manifest.h"
#include "service/manifest_scan.h"
#include "service/update_file_rules.h"
#include "testsupport/isolated_env.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ZELK::TestSupport::builtProgram;
using ZELK::TestSupport::writeFile;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string filler(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 11);
    return bytes;
}

void copyProgram(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Runs the installed updater once; milliseconds until the stand-in launcher
// recorded its start, or a negative value when it did not within a minute.
double runRoad(const fs::path& install) {
    fs::remove(install / "launch_log.txt");
    ZELK::Platform::Spawn::Request request;
    request.program = (install / "Zelk_Updater").string();
    request.args = {"zelklauncher:?app_id=1001&game_name=Bench"};
    request.workingDir = install.string();
    request.reap = false;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (ZELK::Platform::Spawn::start(request, pid) != 0) return -1;
    const auto launcherStarted = [&] {
        if (!fs::exists(install / "launch_log.txt")) return false;
        std::ifstream in(install / "launch_log.txt");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find("Zelk_Launcher") != std::string::npos;
    };
    double launched = -1;
    bool ended = false;
    while (launched < 0 && millisecondsSince(start) < 60000) {
        // Read the log after the exit test, so a start just before the end is seen.
        int status = 0;
        ended = ended || ::waitpid(pid, &status, WNOHANG) == pid;
        if (launcherStarted()) launched = millisecondsSince(start);
        if (ended) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The stand-in launcher ends the updater; wait for that (bounded).
    int status = 0;
    while (!ended && millisecondsSince(start) < 60000) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return launched;
}

void benchRoad(const fs::path& root, int runs) {
    const std::string version = "1.0.0.0";  // what the built updater reports
    const fs::path folder = root / "source" / "launcher" / version;
    copyProgram(builtProgram("Zelk_Updater"), folder / "Zelk_Updater");
    for (const char* stub : {"Zelk_Launcher", "QuillmereLauncherAgent", "QuillmereRemoteLauncherAgent"}) {
        copyProgram(builtProgram("zelk_stub_program"), folder / stub);
    }
    for (int i = 0; i < 200; ++i) {
        writeFile(folder / "resources" / ("file" + std::to_string(i) + ".dat"), filler(16 * 1024, i));
    }
    writeFile(root / "source" / "apps" / "1001" / "1.0.0" / "meta.json", R"({"launch": "game", "icon": "icon"})");
    writeFile(root / "source" / "apps" / "1001" / "1.0.0" / "game", "game");
    writeFile(root / "source" / "apps" / "1001" / "1.0.0" / "icon", "icon");
    writeFile(root / "source" / "site.json", R"({"apps": {"1001": {"commandline": "app_id=1001&game_name=Bench"}}})");
    ZELK::DevServer::buildContent(root / "source", root / "content",
                                  [](const fs::path&, const fs::path&, const fs::path&) {});
    ZELK::DevServer::Testing::DevServerOptions options;
    options.content = root / "content";
    ZELK::DevServer::Testing::DevServerProcess server(options);
    const nlohmann::json settings = {
        {"protocol",
         {{"webBaseUrl", server.baseUrl()},
          {"logCollector", {{"live", server.baseUrl()}}},
          {"analyticsCollector", {{"live", server.baseUrl()}}}}},
        {"http", {{"caBundle", server.caFile().string()}}}};
    writeFile(ZELK::Core::Settings::defaultFile(), settings.dump());

    const fs::path install = root / "install";
    fs::copy(folder, install, fs::copy_options::recursive);
    const double first = runRoad(install);  // hashes every file and writes the manifest
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t = runRoad(install);
        if (t < 0) {
            std::printf("road run %d: the launcher did not start; the updater's log ends:\n", i + 1);
            for (const auto& entry : fs::directory_iterator(ZELK::Core::LauncherLogger::defaultFolder())) {
                std::ifstream in(entry.path());
                std::string text((std::istreambuf_iterator<char>(in)), {});
                std::printf("%s\n", text.substr(text.size() > 3000 ? text.size() - 3000 : 0).c_str());
            }
            return;
        }
        times.push_back(t);
    }
    std::printf("road, nothing to update, %zu files: first run %.1f ms (full scan), median of %d runs %.1f ms "
                "(min %.1f, max %.1f) from process start to the launcher's start\n",
                static_cast<std::size_t>(204), first, runs, median(times), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
}

void benchScan(const fs::path& root, int count) {
    const fs::path folder = root / "scan";
    std::vector<ZELK::Protocol::LauncherFileItem> files;
    std::uintmax_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        // Sizes from 4 KiB to about 1 MiB, as a launcher folder's mix.
        const std::size_t size = 4096u << (i % 9);
        const std::string path = "dir" + std::to_string(i % 16) + "/file" + std::to_string(i) + ".bin";
        writeFile(folder / path, filler(size, i));
        files.push_back({"", static_cast<std::uint32_t>(size), "", path});
        bytes += size;
    }
    const auto localPath = [&](const std::string& path) { return std::optional(folder / path); };
    const double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);

    const auto scanWith = [&](std::size_t workers) {
        ZELK::Core::ThreadPool pool(workers);
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            ZELK::Core::LauncherFileManifest manifest(root / "unused.json");
            const Clock::time_point start = Clock::now();
            ZELK::Service::scanLauncherFiles({files, &manifest, true, false, localPath, &pool});
            times.push_back(millisecondsSince(start));
        }
        return median(times);
    };
    const auto sha1sum = [&] {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            ZELK::Platform::Spawn::Request request;
            request.program = "sh";
            request.searchPath = true;
            request.args = {"-c", "cd \"$0\" && find . -type f -print0 | xargs -0 sha1sum > /dev/null", folder.string()};
            request.reap = false;
            const Clock::time_point start = Clock::now();
            pid_t pid = 0;
            if (ZELK::Platform::Spawn::start(request, pid) != 0) return -1.0;
            ZELK::Platform::Spawn::waitForExit(pid);
            times.push_back(millisecondsSince(start));
        }
        return median(times);
    };
    sha1sum();  // brings every file into the page cache
    const double reference = sha1sum();
    const double pooled = scanWith(8);  // task A and task B hold two of the service's 10 workers
    const double single = scanWith(1);
    std::printf("full manifest scan, %d files, %.1f MiB (median of 5, warm cache):\n", count, megabytes);
    std::printf("  sha1sum            %8.1f ms  %8.1f MiB/s\n", reference, megabytes / reference * 1000.0);
    std::printf("  scan, 8 workers    %8.1f ms  %8.1f MiB/s  (%.2fx sha1sum)\n", pooled, megabytes / pooled * 1000.0,
                reference / pooled);
    std::printf("  scan, 1 worker     %8.1f ms  %8.1f MiB/s  (%.2fx sha1sum)\n", single, megabytes / single * 1000.0,
                reference / single);
}

// The hand-over's move of staged files into the program folder, every staged
// file on the pending list: its time must grow with the count, not its square.
void benchStagedMoves(const fs::path& root, int count) {
    const fs::path staging = root / "moves" / "tmpFolder";
    const fs::path program = root / "moves" / "program";
    std::vector<std::string> pending;
    for (int i = 0; i < count; ++i) {
        const std::string path = "dir" + std::to_string(i % 64) + "/file" + std::to_string(i) + ".bin";
        writeFile(staging / path, "x");
        pending.push_back(path);
    }
    const Clock::time_point start = Clock::now();
    const ZELK::Service::StagedMoveCount moved = ZELK::Service::moveStagedFiles(staging, program, pending);
    const double elapsed = millisecondsSince(start);
    std::printf("staged files moved into place, %d files on the pending list: %zu moved in %.1f ms (%.1f us a file)\n",
                count, moved.moved, elapsed, elapsed * 1000.0 / std::max(1, count));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
    const int scanFiles = argc > 2 ? std::atoi(argv[2]) : 400;
    const int stagedFiles = argc > 3 ? std::atoi(argv[3]) : 20000;
    ZELK::TestSupport::IsolatedEnvironment home;  // private HOME, XDG folders and TMPDIR
    try {
        benchRoad(home.root() / "road", std::max(1, runs));
        benchScan(home.root(), std::max(1, scanFiles));
        benchStagedMoves(home.root(), std::max(1, stagedFiles));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "updater_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
