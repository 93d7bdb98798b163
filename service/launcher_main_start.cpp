// Starting the game, and handing the command text to a copy that runs.
#include <cerrno>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "core/error_catalogue.h"
#include "core/file_util.h"
#include "core/launcher_logger.h"
#include "platform/launcher_commandline_manager.h"
#include "platform/launcher_platform.h"
#include "platform/misc.h"
#include "platform/process_util.h"
#include "platform/scheme_pipe.h"
#include "service/file_placement.h"
#include "service/game_folder.h"
#include "service/launcher_main_internal.h"
#include "service/launcher_main_service.h"

namespace ZELK::Service {

namespace fs = std::filesystem;
using Core::LauncherPlatform;
using namespace MainServiceInternal;

namespace {

// The running game's block holds at most this much, its NUL included.
constexpr std::size_t kHandOffBlockSize = 10000;

}  // namespace

// Uses the pointer form of any_cast, which yields null rather than throwing when the value holds
// no std::string, so an empty or non-string value leaves `out` empty.
void LauncherMainService::assignAnyValue(const std::any& value, std::string& out) {
    try {
        const auto* text = std::any_cast<std::string>(&value);
        out = text ? *text : std::string();
    } catch (...) {
        out.clear();
    }
}

// Reads the game's meta.json from the recorded install folder and resolves its launch entry to a
// path inside that folder. On a read or parse failure it sets the error text, runs the error exit
// and returns an empty path, which startGame treats as already reported.
fs::path LauncherMainService::getGameExecutablePath() {
    const std::string appId = commandLine().getAppId();
    const Core::InstalledAppInfo record = currentRecord();
    const std::string installPath = record.installedPath;
    // Stores the record's folder as the install path before anything else, so the restore below
    // and later getInstallPath calls work on this same folder.
    setInstallPath(installPath);
    const fs::path metaFile = fs::path(installPath) / "meta.json";

    int error = 0;
    std::string content = Core::FileUtil::readFile(metaFile, error);
    // Only read error 2 leads to a restore of meta.json and one more read. The restore's result is
    // ignored; the second read alone decides whether the start goes on.
    if (error == 2) {
        restoreForStart(record.appVersion, "meta.json");
        error = 0;
        content = Core::FileUtil::readFile(metaFile, error);
    }
    if (error != 0) {
        setErrorText(gameError(42) + " - " + std::to_string(error));
        stopWithError();
        logger().print(1, "failed to read game metadata file - appid: %s, installpath: %s, meta.json path: %s",
                       appId.c_str(), installPath.c_str(), metaFile.string().c_str());
        logger().print(1, "failed to read game metadata file - %s", getErrorText().c_str());
        return {};
    }
    std::string launch;
    try {
        launch = GameFolder::launchTextOf(content);
    } catch (const nlohmann::json::parse_error&) {
        logger().print(1, "start game - json parse error: %s", content.c_str());
        setErrorText(gameError(43));
        stopWithError();
        return {};
    } catch (const std::exception& e) {
        logger().print(1, "start game - json error: %s, %s", content.c_str(), e.what());
        setErrorText(gameError(44));
        stopWithError();
        return {};
    } catch (...) {
        logger().print(1, "start game - unknown json error: %ss", content.c_str());
        setErrorText(gameError(44));
        stopWithError();
        return {};
    }
    const auto executable = GameFolder::resolveLaunchPath(installPath, launch);
    if (!executable) {
        // Nothing outside the game's folder is ever started.
        logger().print(1, "start game - launch path refused: \"%s\"", launch.c_str());
        // A refused launch path still returns a non-empty path, the folder plus an empty element,
        // so startGame gets past its empty check and its is_regular_file test. That test fails on
        // the folder, so the start is reported as error 45 with ENOENT.
        return fs::path(installPath) / "";
    }
    return *executable;
}

void LauncherMainService::startGame() {
    // try_to_lock makes a second start return at once instead of waiting behind the one in
    // progress.
    std::unique_lock<std::mutex> lock(startMutex_, std::try_to_lock);
    // A Start click can arrive after an instant execution started the game,
    // while the window is still closing.
    if (!lock.owns_lock() || gameStarted_) return;
    postLauncherStatus("");
    const fs::path executable = getGameExecutablePath();
    if (executable.empty()) return;  // reported by getGameExecutablePath
    std::error_code ec;
    if (!fs::is_directory(executable.parent_path(), ec)) {
        // Nothing would start and nothing would end the launcher: report it.
        const int error = ec ? ec.value() : ENOENT;
        setErrorText(gameError(45) + " - " + std::to_string(error));
        stopWithError();
        logger().print(1, "failed to start game - %d, no folder %s", error, executable.parent_path().string().c_str());
        return;
    }
    logger().print(0, "start game - game executable file path: %s", executable.string().c_str());
    // Released before the launch is tried, so it stays released even when the launch then fails.
    LauncherPlatform::releaseDuplicateChecker();

    unsigned long error = 0;
    bool launched = false;
    if (!fs::is_regular_file(executable, ec)) {
        error = ENOENT;
    } else {
        makeExecutable(executable.string());
        const std::vector<std::string> arguments = commandLine().getLauncherArguments();
        logger().print(0, "start game - arguments: %s",
                       Platform::SchemePipe::redactForLog(commandLine().getLauncherCommandLine()).c_str());
        launched = Platform::ProcessorUtil::launch(executable.string(), arguments, error);
    }
    if (launched) {
        // Set under startMutex_, so any later start sees it and returns before reading meta.json
        // again.
        gameStarted_ = true;
        LauncherPlatform::closeWindow(Platform::LauncherWindowType::Launcher);
        return;
    }
    setErrorText(gameError(45) + " - " + std::to_string(error));
    stopWithError();
    logger().print(1, "failed to start game - %lu", error);
}

void LauncherMainService::forwardToRunningGame(const fs::path& executable) {
    const std::string name = executable.filename().string();
    const long pid = Platform::ProcessorUtil::getProcessorID(name);
    const std::string text = commandLine().getLauncherCommandLine();
    // The block also holds a NUL, so a text of at most 9999 bytes fits; a text of 10000 bytes or
    // more is only logged and never sent.
    if (text.size() >= kHandOffBlockSize) {
        logger().print(1, "the command text for the running game is too long - %zu bytes, at most %zu",
                       text.size(), kHandOffBlockSize - 1);
    } else if (!Platform::Misc::ipcSend(std::to_string(pid), text)) {
        logger().print(1, "failed to hand the command text to the running game - pid: %ld", pid);
    } else {
        logger().print(0, "handed the command text to the running game - pid: %ld, text: %s", pid,
                       Platform::SchemePipe::redactForLog(text).c_str());
    }
    Platform::ProcessorUtil::terminateProcessAt(ownProgram(Core::LauncherConstants::updaterExeName));
    Platform::ProcessorUtil::terminateProcessAt(ownProgram(Core::LauncherConstants::updaterExeName));
    // Ending the launcher's own process comes last; nothing after this call is expected to run,
    // whether or not the hand-off succeeded.
    Platform::ProcessorUtil::terminateProcess(Platform::ProcessorUtil::getCurrentProcessorID());
}

}  // namespace ZELK::Service
