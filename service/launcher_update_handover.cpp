// The end of the self-update: either the replaced files go into place and a
// fresh updater starts, or the agents and the launcher start.

#include <cerrno>
#include <chrono>
#include <exception>
#include <future>

#include "core/constants.h"
#include "core/error_catalogue.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "core/sha1.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "platform/process_util.h"
#include "service/launcher_update_service.h"
#include "service/update_file_rules.h"

namespace ZELK::Service {

namespace {

namespace fs = std::filesystem;
namespace Names = Core::LauncherConstants;

Core::LauncherLogger& log() { return Core::Singleton<Core::LauncherLogger>::getInstance(); }

std::string catalogue(int id) { return Core::launcherErrorMessages.at({0, id}); }

Core::LauncherCommandlineManager& commandLine() {
    return Core::Singleton<Core::LauncherCommandlineManager>::getInstance();
}

using Clock = std::chrono::steady_clock;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

}  // namespace

const Protocol::LauncherFileItem* LauncherUpdateService::listedFile(const std::string& path) const {
    for (const auto& file : serverFiles) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

bool LauncherUpdateService::verifyProgramBeforeStart(const std::string& program, unsigned long& error) const {
    const Protocol::LauncherFileItem* listed = listedFile(program);
    if (!listed) return true;  // not one of the files this updater keeps
    const std::string actual = Core::SHA1::fromFile((programFolder() / program).string());
    if (actual.empty()) return true;  // missing: the start itself reports it
    if (actual == listed->fileHash) return true;
    log().print(1, "program %s does not match its listed hash (%s) - not started", program.c_str(), actual.c_str());
    error = EACCES;
    return false;
}

void LauncherUpdateService::complete() {
    // A stopped run hands nothing over: a cancelled download must not end in
    // moved files and a restarted updater while this process ends.
    if (getState() == Error || stopRequested.load()) return;
    Core::LauncherPlatform::releaseDuplicateChecker();
    std::error_code ec;
    if (pendingFiles.empty()) {
        // A clean run: every listed file checked out, so the old copies that
        // the last replacement kept are no longer needed, and the next
        // replacement may restart the updater again.
        removeOldCopies();
        fs::remove(relaunchMarkerPath(), ec);
        handOverToLauncher();
        return;
    }
    replaceFilesAndRelaunch();
}

void LauncherUpdateService::removeOldCopies() {
    for (const auto& file : serverFiles) {
        const UpdateFileKind kind = updateFileKindOf(file.path);
        if (kind == UpdateFileKind::Uninstaller || kind == UpdateFileKind::UninstallData) continue;
        const std::optional<fs::path> local = getLauncherFilePath(file.path);
        if (!local) continue;
        std::error_code ec;
        const fs::path old = tmpNameOf(*local);
        if (fs::remove(old, ec)) log().print(0, "old copy removed: %s", old.string().c_str());
    }
}

void LauncherUpdateService::handOverToLauncher() {
    const std::string folder = programFolder().string() + "/";
    struct AgentStart {
        const std::string& program;
        const char* okLine;
        const char* failLine;
    };
    for (const AgentStart& agent :
         {AgentStart{Names::agentExeName, "launch quillmereLauncherAgent.exe",
                     "failed to launch quillmereLauncherAgent.exe - %s"},
          AgentStart{Names::remoteAgentExeName, "launch quillmereRemoteLauncherAgent.exe",
                     "failed to launch quillmereRemoteLauncherAgent.exe - %s"}}) {
        // This installation's agent: the earliest of the name, from this folder.
        if (Platform::ProcessorUtil::isAppRunning(programFolder() / agent.program)) continue;
        unsigned long error = 0;
        const bool started = verifyProgramBeforeStart(agent.program, error) &&
                             Platform::ProcessorUtil::launch(folder + agent.program, {}, error,
                                                             std::chrono::milliseconds(0));
        if (started) {
            log().printText(0, agent.okLine);
        } else {
            // A missing program (the remote agent not yet shipped) is skipped.
            log().print(0, agent.failLine, std::to_string(error).c_str());
        }
    }

    // installRuntime sets `done` on every path; the pool's future says when.
    std::promise<int> done;
    int exitCode = 0;
    Core::ThreadPool* workers = pool();
    try {
        if (!workers) throw std::runtime_error("ThreadPool called Stop All");
        workers->enqueue([this, &done, &exitCode] { installRuntime(done, exitCode); }).get();
    } catch (const std::exception& e) {
        log().print(1, "runtime check not run: %s", e.what());
    }

    {
        std::shared_ptr<UI::ZELKViewRef> view;
        {
            std::lock_guard<std::mutex> lock(downloadMutex_);
            view = updateViewRef;
        }
        if (view) view->close();
    }

    unsigned long error = 0;
    const bool started = verifyProgramBeforeStart(Names::launcherExeName, error) &&
                         Platform::ProcessorUtil::launch(folder + Names::launcherExeName,
                                                         commandLine().getLauncherArguments(), error);
    if (started) {
        log().printText(0, "launch Zelk_Launcher.exe");
        watchLauncher(programFolder() / Names::launcherExeName);
        return;
    }
    setErrorText(catalogue(15) + " - " + std::to_string(error));
    stopTimer();
    finishWithError();
}

void LauncherUpdateService::replaceFilesAndRelaunch() {
    const fs::path program = programFolder();
    const fs::path staging = stagingFolder();
    std::error_code ec;
    const bool alreadyRelaunched = Core::FileUtil::readFile(relaunchMarkerPath(), ec) == latestVersion;
    ec.clear();
    if (fs::exists(staging, ec)) {
        log().printText(0, "cef folder exists, move the files");
        std::vector<std::string> pendingPaths;
        pendingPaths.reserve(pendingFiles.size());
        for (const auto& item : pendingFiles) pendingPaths.push_back(item.path);
        log().print(0, "move the staged files - start, %zu files to replace", pendingPaths.size());
        Clock::time_point started = Clock::now();
        const StagedMoveCount count = moveStagedFiles(staging, program, pendingPaths);
        log().print(0, "move the staged files - end, %lld ms, %zu staged, %zu moved, %zu failed",
                    millisecondsSince(started), count.staged, count.moved, count.failed);
        started = Clock::now();
        Core::FileUtil::remove(staging, Core::FileUtil::Recursive, ec);
        if (fs::exists(staging)) log().print(1, "delete folder failed: %s", staging.string().c_str());
        log().print(0, "staging folder removed - %lld ms", millisecondsSince(started));
    }
    Core::LauncherPlatform::updateLauncherRegstryInfo("Quillmere Launcher", latestVersion, program.string(),
                                                     (program / Names::helperExeName).string());

    if (alreadyRelaunched) {
        // This run follows a restart for the same version and still had files
        // to replace: they are in place now, but a second restart could loop.
        log().print(1, "files of %s replaced again after a restart - handing over without another restart",
                    latestVersion.c_str());
        handOverToLauncher();
        return;
    }
    // Remember the restart, so a file that keeps differing can't loop.
    ec.clear();
    fs::create_directories(relaunchMarkerPath().parent_path(), ec);
    int writeError = 0;
    Core::FileUtil::writeFile(relaunchMarkerPath(), latestVersion, writeError);
    if (writeError != 0) log().print(1, "restart marker not written - %d", writeError);

    commandLine().parse("");
    unsigned long error = 0;
    const bool started =
        verifyProgramBeforeStart(Names::updaterExeName, error) &&
        Platform::ProcessorUtil::launch((program / Names::updaterExeName).string(),
                                        commandLine().getLauncherArguments(), error, std::chrono::milliseconds(0));
    if (started) {
        Core::LauncherPlatform::closeWindow(Platform::LauncherWindowType::Updater);
        Platform::ProcessorUtil::terminateProcess(Platform::ProcessorUtil::getCurrentProcessorID());
        log().printText(0, "re-launch updater.exe");
        return;
    }
    setErrorText(catalogue(14) + " - " + std::to_string(error));
    stopTimer();
    {
        std::shared_ptr<UI::ZELKViewRef> view;
        {
            std::lock_guard<std::mutex> lock(downloadMutex_);
            view = updateViewRef;
        }
        if (view) view->close();
    }
    finishWithError();
    log().print(0, "failed to launch updater.exe - %s", std::to_string(error).c_str());
}

}  // namespace ZELK::Service
